// The sync page's actions and the progress of the last pass, as AppShell holds them. Every action
// that changes the folder or the selection waits for a running pass to stop first, so a pass
// never works on keys that have changed under it.
import { useEffect, useRef, useState } from "react";
import { default_sync_dir, open_path, reveal, vfs_cache_size, vfs_free_space } from "../../lib/host/bridge";
import { confirm_native } from "../../lib/host/services";
import { get_token } from "../../lib/rest/token_store";
import { mount_on_demand_drive, unmount_on_demand_drive } from "../../lib/settings/drive";
import {
  forget_sync_root,
  get_sync_root,
  load_sync_selection,
  save_sync_selection,
  set_sync_root,
  switch_sync_account,
  sync_owner,
} from "../../lib/settings/sync_state";
import { format_bytes } from "../../lib/ui/format";
import type { OnNotice } from "../../lib/ui/notice";
import { sync_engine as default_engine, type SyncEngine } from "./engine";
import { local_path } from "./engine/names";
import type { SyncSelection, SyncStatus } from "./engine/types";
import type { SyncActions, SyncPageProps } from "./SyncPage";
import type { DriveState, use_drive_state } from "./use_drive_state";

const CHANGE_WARNING =
  "Items you remove from the selection will be taken off this computer. They stay safe in your Lumenhold Drive (and are still reachable via the on-demand drive). Continue?";

export interface Sync {
  // The folder and selection as this account sees them: another account's folder is none.
  root: string | null;
  selection: SyncSelection;
  progress: SyncStatus | null;
  // The files the sync folder holds on this computer, by cloud id: read again after every pass.
  syncedIds: ReadonlySet<string>;
  actions: SyncActions;
}

// Who is signed in (the account the sync folder is kept for), and the shell's sign-out for a pass
// that finds the sign-in refused.
export interface SyncAccount {
  account: string | null;
  on_signed_out: () => void;
}

type Drive = DriveState & Pick<ReturnType<typeof use_drive_state>, "set">;

// The plain folder, unless it holds another account's files: then this account's own beside it.
async function folder_for(account: string): Promise<string> {
  const plain = await default_sync_dir();
  const owner = sync_owner(plain);
  return owner === null || owner === account ? plain : default_sync_dir(account);
}

// A pass reports after every file, and each report the window takes renders and paints the
// window again: a first pass over thousands of small files spent more time there than in its
// downloads, still at ten a second (a small download took three times as long inside a pass as
// alone). A running report that follows the last one shown within this time waits, and only the
// latest waiting one is shown; every other report (the pass's end above all) shows at once.
export const PROGRESS_SHOW_MS = 1000;

interface ShownProgress {
  waiting: SyncStatus | null;
  timer: ReturnType<typeof setTimeout> | null;
  last: number;
}

function use_shown_progress(): [SyncStatus | null, (status: SyncStatus | null) => void] {
  const [progress, setProgress] = useState<SyncStatus | null>(null);
  const shown = useRef<ShownProgress>({ waiting: null, timer: null, last: -Infinity }).current;
  useEffect(() => () => void (shown.timer !== null && clearTimeout(shown.timer)), [shown]);
  const show = (status: SyncStatus | null): void => {
    if (shown.timer !== null) clearTimeout(shown.timer);
    shown.timer = null;
    shown.waiting = null;
    // A pass that starts after this one's end shows its first report at once.
    shown.last = status?.state === "running" ? Date.now() : -Infinity;
    setProgress(status);
  };
  const report = (status: SyncStatus | null): void => {
    const wait = shown.last + PROGRESS_SHOW_MS - Date.now();
    if (status?.state !== "running" || wait <= 0) return show(status);
    shown.waiting = status;
    shown.timer ??= setTimeout(() => show(shown.waiting), wait);
  };
  return [progress, report];
}

export function use_sync(drive: Drive, notice: OnNotice, who: SyncAccount, engine: SyncEngine = default_engine): Sync {
  const [progress, setProgress] = use_shown_progress();
  const { set } = drive;
  const { account } = who;
  const root = drive.syncRoot !== null && account !== null && sync_owner(drive.syncRoot) === account ? drive.syncRoot : null;
  const syncedIds = use_synced_ids(engine, root, progress);

  // A pass belongs to the account it started for: it stops when another signs in or none is.
  // Once it has, the sync of the account signing in comes back as that account left it.
  useEffect(() => {
    setProgress(null);
    if (account !== null) void engine.exclusive(async () => take_up_sync(account));
    return () => engine.cancel_sync();
  }, [account, engine]);

  const take_up_sync = (account: string): void => {
    switch_sync_account(account);
    set.setSyncRoot(get_sync_root());
    set.setSyncSelection(load_sync_selection());
  };

  // A pass that ended keeps the moment it last looked at both sides.
  const report = (status: SyncStatus): void => {
    setProgress(status.state === "running" ? status : { ...status, endedAt: Date.now() });
    if (status.signedOut) who.on_signed_out();
  };

  const choose = (selection: SyncSelection): void => {
    save_sync_selection(selection);
    set.setSyncSelection(selection);
  };

  const actions: SyncActions = {
    onTurnOnSync: (selection) => {
      const token = get_token();
      if (!token || account === null) return;
      void engine.exclusive(async (run) => {
        take_up_sync(account);
        choose(selection);
        const folder = await folder_for(account).catch(() => null);
        if (folder === null) return;
        set_sync_root(folder, account);
        set.setSyncRoot(folder);
        await run(token, folder, report);
      });
    },
    onChangeWhatSyncs: (selection) => {
      if (root === null) return;
      void confirm_native(CHANGE_WARNING, { title: "Change what syncs", kind: "warning" }).then(
        (yes) => {
          if (!yes) return;
          return engine.exclusive(async (run) => {
            choose(selection);
            const token = get_token();
            if (token) await run(token, root, report);
          });
        },
        () => undefined,
      );
    },
    onSyncNow: () => {
      const token = get_token();
      if (token && root !== null) void engine.run_sync(token, root, report);
    },
    onCancel: () => engine.cancel_sync(),
    // The page lets go at once; the keys go only once the running pass has stopped.
    onStopSyncing: () => {
      set.setSyncRoot(null);
      setProgress(null);
      void engine.exclusive(async () => {
        forget_sync_root();
        setProgress(null);
      });
    },
    onOpenFolder: () => {
      if (root !== null) void open_path(root).catch(() => undefined);
    },
    // The first of the pass's cloud copies, selected in the file manager.
    onShowCopies: () => {
      const first = progress?.copies?.[0];
      const path = root !== null && first !== undefined ? local_path(root, first) : null;
      if (path !== null) void reveal(path).catch(() => undefined);
    },
    onTurnOn: (letter) => {
      const token = get_token();
      if (!token) return;
      mount_on_demand_drive(token, letter).then(
        () => set.setDriveLetter(letter),
        () => notice("Could not mount the on-demand drive."),
      );
    },
    // The host maps a drive name onto the letter's folder.
    onOpenDrive: () => {
      if (drive.driveLetter !== null) void open_path(`${drive.driveLetter}:`).catch(() => undefined);
    },
    onTurnOff: () => void unmount_on_demand_drive().then(() => set.setDriveLetter(null)),
    onFreeUpSpace: () => {
      vfs_free_space().then(
        (freed) => {
          vfs_cache_size().then(set.setCacheSize, () => undefined);
          notice(freed > 0 ? `Freed ${format_bytes(freed)} on this computer.` : "Nothing to free up.");
        },
        () => undefined,
      );
    },
  };
  // Another account's folder ids mean nothing here: its set-up starts from everything.
  const selection: SyncSelection = root !== null || drive.syncRoot === null ? drive.syncSelection : { mode: "all" };
  return { root, selection, progress, syncedIds, actions };
}

const NONE: ReadonlySet<string> = new Set();

// Read when the folder is taken up and after each pass, whose end is the only time the node map
// changes; without a folder, nothing is on this computer through sync.
function use_synced_ids(engine: SyncEngine, root: string | null, progress: SyncStatus | null): ReadonlySet<string> {
  const [ids, setIds] = useState<ReadonlySet<string>>(NONE);
  const pass_end = progress !== null && progress.state !== "running" ? (progress.endedAt ?? 0) : null;
  useEffect(() => {
    if (root === null) {
      setIds(NONE);
      return;
    }
    let current = true;
    engine.synced_ids().then(
      (found) => current && setIds(found),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [engine, root, pass_end]);
  return root === null ? NONE : ids;
}

// Everything SyncPage takes, from the shell's drive state and the sync actions.
export function sync_page_props(drive: DriveState, sync: Sync, signedIn: boolean): SyncPageProps {
  return {
    signedIn,
    root: sync.root,
    progress: sync.progress,
    freeLetters: drive.freeLetters,
    realDrive: drive.driveAvailable,
    vfsLetter: drive.driveLetter,
    cacheSize: drive.cacheSize,
    selection: sync.selection,
    ...sync.actions,
  };
}
