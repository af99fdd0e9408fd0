// The clean-up dialog's data: the breakdown, the largest files and the duplicate report, loaded
// side by side, and the two actions that free space.
import { useEffect, useRef, useState } from "react";
import { find_duplicates, get_storage_breakdown, list_biggest_files, reclaim_duplicates } from "../../lib/api/cleanup";
import type { DriveFile, DuplicateReport, StorageBreakdown } from "../../lib/api/records";
import { trash_file } from "../../lib/api/trash";
import { confirm_native } from "../../lib/host/services";
import { error_text } from "../../lib/rest/error_text";
import { shown_name } from "../../lib/ui/item_name";

export const BREAKDOWN_FAILED_TEXT = "Could not load the storage breakdown.";
export const LARGEST_FAILED_TEXT = "Could not load the largest files.";
export const DUPLICATES_FAILED_TEXT = "Could not find duplicates.";
export const DELETE_FAILED_TEXT = "Could not delete.";
export const RECLAIM_FAILED_TEXT = "Could not reclaim space.";

// A tab's data, or the text of its failed load in place of "Loading…".
export type Loaded<T> = { data: T } | { failed: string } | null;

export function reclaim_question(count: number): string {
  return `Move ${count} duplicate ${count === 1 ? "copy" : "copies"} to Trash? The oldest copy is kept.`;
}

export function trash_question(name: string): string {
  return `Move “${shown_name(name)}” to Trash? It still counts toward storage until you empty the Trash.`;
}

// usage: the window's storage figures; each new reading of them (after uploads, deletes or a
// clean-up) reads the breakdown again, so the overview follows what the sidebar shows.
export function use_cleanup(onChanged: () => void, usage: unknown = null) {
  const [breakdown, setBreakdown] = useState<StorageBreakdown | null>(null);
  const [largest, setLargest] = useState<Loaded<DriveFile[]>>(null);
  const [duplicates, setDuplicates] = useState<Loaded<DuplicateReport>>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // A closed dialog shows nothing more; its actions still tell the window that storage changed.
  const open = useRef(true);
  const shown = <T,>(set: (value: T) => void) => (value: T) => {
    if (open.current) set(value);
  };

  const load = (): void => {
    setError(null);
    get_storage_breakdown().then(shown(setBreakdown), (failure: unknown) => shown(setError)(error_text(failure, BREAKDOWN_FAILED_TEXT)));
    list_biggest_files().then(
      (files) => shown(setLargest)({ data: files }),
      (failure: unknown) => shown(setLargest)({ failed: error_text(failure, LARGEST_FAILED_TEXT) }),
    );
    find_duplicates().then(
      (report) => shown(setDuplicates)({ data: report }),
      (failure: unknown) => shown(setDuplicates)({ failed: error_text(failure, DUPLICATES_FAILED_TEXT) }),
    );
  };

  useEffect(() => {
    open.current = true;
    load();
    return () => {
      open.current = false;
    };
  }, []);

  const first_usage = useRef(usage);
  useEffect(() => {
    if (usage === first_usage.current) return;
    get_storage_breakdown().then(shown(setBreakdown), () => undefined);
  }, [usage]);

  const act = async (question: string, title: string, work: () => Promise<unknown>, fallback: string, done: () => void): Promise<void> => {
    try {
      if (!(await confirm_native(question, { title, kind: "warning" }))) return;
    } catch {
      return;
    }
    setBusy(true);
    try {
      await work();
      done();
      onChanged();
      if (open.current) load();
    } catch (failure) {
      shown(setError)(error_text(failure, fallback));
    } finally {
      shown(setBusy)(false);
    }
  };

  const move_to_trash = (file: DriveFile): Promise<void> =>
    act(trash_question(file.name), "Move to Trash", () => trash_file(file.id), DELETE_FAILED_TEXT, () =>
      shown(setLargest)((current: Loaded<DriveFile[]>) => (current && "data" in current ? { data: current.data.filter((f) => f.id !== file.id) } : current)),
    );

  // Which copy stays is the service's call: the kept one is never sent.
  const reclaim = async (group: DuplicateReport["groups"][number]): Promise<void> => {
    const ids = group.files.filter((f) => !f.keep).map((f) => f.id);
    if (ids.length === 0) return;
    await act(reclaim_question(ids.length), "Reclaim space", () => reclaim_duplicates(ids), RECLAIM_FAILED_TEXT, () => shown(setError)(null));
  };

  return { breakdown, largest, duplicates, error, busy, move_to_trash, reclaim };
}
