// The sync folder, its selection and the on-demand drive as AppShell holds them, read at start-up
// and refreshed when the screens that show them need it.
import { useEffect, useState } from "react";
import { free_drive_letters, vdrive_available, vfs_cache_size, vfs_list_pins } from "../../lib/host/bridge";
import { error_text } from "../../lib/rest/error_text";
import { get_token } from "../../lib/rest/token_store";
import { disconnect_legacy_drive, remount_on_demand_drive, stored_drive_letter } from "../../lib/settings/drive";
import type { OnNotice } from "../../lib/ui/notice";
import { restore_settings } from "../../lib/settings/restore";
import { get_sync_root, load_sync_selection, type SyncSelection } from "../../lib/settings/sync_state";

export interface DriveState {
  syncRoot: string | null;
  syncSelection: SyncSelection;
  freeLetters: string[];
  driveAvailable: boolean;
  driveLetter: string | null;
  // A letter stored at start-up waits here to be mounted again, once. Turning the drive on or off,
  // or signing out, drops it: the drive the user has now is the one to keep.
  remountPending: boolean;
  cacheSize: number;
  pinnedIds: Set<string>;
  set_drive_letter: (letter: string | null) => void;
  // Signed out, the drive is off; its stored letter is mounted again once the next session's
  // first storage figures are in, as at a start.
  await_sign_in: () => void;
}

function stored_letter(): string | null {
  try {
    return stored_drive_letter(localStorage.getItem("lh:vfs:letter"));
  } catch {
    return null;
  }
}

export function use_drive_state(): DriveState & { set: DriveSetters } {
  const [syncRoot, setSyncRoot] = useState<string | null>(get_sync_root);
  const [syncSelection, setSyncSelection] = useState<SyncSelection>(load_sync_selection);
  const [freeLetters, setFreeLetters] = useState<string[]>([]);
  const [driveAvailable, setDriveAvailable] = useState(false);
  const [driveLetter, setLetter] = useState<string | null>(stored_letter);
  const [remountPending, setRemountPending] = useState(false);
  const setDriveLetter = (letter: string | null): void => {
    setRemountPending(false);
    setLetter(letter);
  };
  const setStartLetter = (letter: string | null): void => {
    setRemountPending(letter !== null);
    setLetter(letter);
  };
  const [cacheSize, setCacheSize] = useState(0);
  const [pinnedIds, setPinnedIds] = useState<Set<string>>(() => new Set());
  return {
    syncRoot,
    syncSelection,
    freeLetters,
    driveAvailable,
    driveLetter,
    remountPending,
    cacheSize,
    pinnedIds,
    set_drive_letter: setDriveLetter,
    await_sign_in: () => setStartLetter(stored_letter()),
    set: { setSyncRoot, setSyncSelection, setFreeLetters, setDriveAvailable, setDriveLetter, setStartLetter, setRemountPending, setCacheSize, setPinnedIds },
  };
}

interface DriveSetters {
  setSyncRoot: (root: string | null) => void;
  setSyncSelection: (selection: SyncSelection) => void;
  setFreeLetters: (letters: string[]) => void;
  setDriveAvailable: (available: boolean) => void;
  setDriveLetter: (letter: string | null) => void;
  setStartLetter: (letter: string | null) => void;
  setRemountPending: (pending: boolean) => void;
  setCacheSize: (size: number) => void;
  setPinnedIds: (ids: Set<string>) => void;
}

// Once: the saved settings back, the legacy drive gone, then what they left into state.
export function use_settings_start(drive: ReturnType<typeof use_drive_state>): void {
  const set = drive.set;
  useEffect(() => {
    let live = true;
    void (async () => {
      await restore_settings().catch(() => undefined);
      await disconnect_legacy_drive().catch(() => undefined);
      if (!live) return;
      set.setSyncRoot(get_sync_root());
      set.setSyncSelection(load_sync_selection());
      set.setStartLetter(stored_letter());
      const available = await vdrive_available().catch(() => false);
      if (live) set.setDriveAvailable(available);
    })();
    return () => {
      live = false;
    };
  }, []);
}

export const REMOUNT_FAILED_TEXT = "Could not mount the on-demand drive.";

// The start-up letter is mounted again once the session's first storage figures are in, as the
// drive takes its quota from them; only while nothing in the session has turned the drive on or
// off, as mounting over a live drive would unmount it under the programs using it.
export function use_start_remount(drive: ReturnType<typeof use_drive_state>, figures_read: boolean, notice: OnNotice): void {
  const { remountPending, set } = drive;
  useEffect(() => {
    if (!figures_read || !remountPending) return;
    set.setRemountPending(false);
    const token = get_token();
    if (token) remount_on_demand_drive(token).catch((failure: unknown) => notice(error_text(failure, REMOUNT_FAILED_TEXT)));
  }, [figures_read, remountPending]);
}

export function use_free_letters(drive: ReturnType<typeof use_drive_state>, route: string): void {
  useEffect(() => {
    if (route !== "sync") return;
    let live = true;
    free_drive_letters().then((letters) => live && drive.set.setFreeLetters(letters), () => undefined);
    return () => {
      live = false;
    };
  }, [route, drive.driveLetter]);
}

export function use_drive_figures(drive: ReturnType<typeof use_drive_state>, user: unknown, route: string): void {
  useEffect(() => {
    if (!user) return;
    let live = true;
    vfs_cache_size().then((size) => live && drive.set.setCacheSize(size), () => undefined);
    vfs_list_pins().then((ids) => live && drive.set.setPinnedIds(new Set(ids)), () => undefined);
    return () => {
      live = false;
    };
  }, [user, route, drive.driveLetter]);
}
