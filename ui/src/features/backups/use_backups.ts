// Backup sources, the last status of each, and the backups page's actions.
import { useEffect, useRef, useState } from "react";
import {
  add_backup_source,
  dialog_open,
  list_backup_sources,
  remove_backup_source,
  run_backups,
  set_backup_paused,
} from "../../lib/host/bridge";
import { on_backup_status } from "../../lib/host/events";
import type { BackupSource, BackupStatus } from "../../lib/host/records";
import { notify_desktop } from "../../lib/host/services";
import { error_text } from "../../lib/rest/error_text";
import { get_token } from "../../lib/rest/token_store";
import type { OnNotice } from "../../lib/ui/notice";
import { counted } from "../../lib/ui/plural";

export interface Backups {
  sources: BackupSource[];
  status: Map<string, BackupStatus>;
  set_sources: (sources: BackupSource[]) => void;
  set_status: (update: (status: Map<string, BackupStatus>) => Map<string, BackupStatus>) => void;
  fetch_sources: () => Promise<void>;
  add_folders: (notice: OnNotice) => Promise<void>;
  back_up_now: () => void;
  remove: (id: string) => void;
  toggle_pause: (source: BackupSource) => void;
}

// The account signed in, whose backups these are; none while signed out.
export function use_backups(account: string | null): Backups {
  const [sources, setSources] = useState<BackupSource[]>([]);
  const [status, setStatus] = useState<Map<string, BackupStatus>>(() => new Map());
  const fetch_sources = (): Promise<void> => (account === null ? Promise.resolve() : list_backup_sources(account).then(setSources));
  return {
    sources,
    status,
    set_sources: setSources,
    set_status: setStatus,
    fetch_sources,
    add_folders: (notice) => (account === null ? Promise.resolve() : add_backup_folders(notice, account, fetch_sources)),
    back_up_now: () => {
      const token = get_token();
      if (token && account !== null) void run_backups(token, account).catch(() => undefined);
    },
    remove: (id) => void remove_backup_source(id).then(fetch_sources).catch(() => undefined),
    toggle_pause: (source) => void set_backup_paused(source.id, !source.paused).then(fetch_sources).catch(() => undefined),
  };
}

// One folder after another; the first failure stops the rest, and the folders added before it
// stay added.
export async function add_backup_folders(notice: OnNotice, account: string, fetch_sources: () => Promise<void>): Promise<void> {
  try {
    const folders = await dialog_open({ directory: true, multiple: true });
    const token = get_token();
    if (!token || folders.length === 0) return;
    for (const folder of folders) await add_backup_source(token, account, folder);
    notice(folders.length === 1 ? "Backing up folder…" : `Backing up ${folders.length} folders…`);
  } catch (error) {
    notice(error_text(error, "Could not add backup folder."));
    return;
  }
  await fetch_sources().catch(() => undefined);
}

export function backup_done_body(status: BackupStatus): string | null {
  if (status.state !== "done" || !(status.uploaded > 0)) return null;
  return `${counted(status.uploaded, "file")} backed up to your Lumenhold Drive.`;
}

// Another account sees none of the last one's sources' figures nor the statuses of its runs.
export function use_backup_sources(backups: Backups, account: string | null): void {
  useEffect(() => {
    backups.set_status(() => new Map());
    backups.set_sources([]);
    if (account === null) return;
    let live = true;
    list_backup_sources(account).then((sources) => live && backups.set_sources(sources), () => undefined);
    return () => {
      live = false;
    };
  }, [account]);
}

// A run goes on after its account signs out, and its statuses are that account's alone: the next
// account's page, list and notifications take none of them.
export function use_backup_events(backups: Backups, account: string | null): void {
  const latest = useRef({ backups, account });
  latest.current = { backups, account };
  useEffect(() => {
    let live = true;
    let stop: (() => void) | null = null;
    on_backup_status((status) => {
      const now = latest.current;
      if (status.account !== now.account) return;
      now.backups.set_status((map) => new Map(map).set(status.id, status));
      if (status.state !== "running") void now.backups.fetch_sources().catch(() => undefined);
      const body = backup_done_body(status);
      if (body !== null) void notify_desktop("Backup complete", body);
    }).then((unsubscribe) => (live ? (stop = unsubscribe) : unsubscribe()), () => undefined);
    return () => {
      live = false;
      stop?.();
    };
  }, []);
}
