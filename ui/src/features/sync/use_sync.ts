// The sync page's actions and the progress of the last pass, as AppShell holds them. Every action
// that changes the folder or the selection waits for a running pass to stop first, so a pass
// never works on keys that have changed under it.
import { useState } from "react";
import { default_sync_dir, open_path, vfs_cache_size, vfs_free_space } from "../../lib/host/bridge";
import { confirm_native } from "../../lib/host/services";
import { get_token } from "../../lib/rest/token_store";
import { mount_on_demand_drive, unmount_on_demand_drive } from "../../lib/settings/drive";
import { forget_sync_root, save_sync_selection, set_sync_root } from "../../lib/settings/sync_state";
import { format_bytes } from "../../lib/ui/format";
import type { OnNotice } from "../../lib/ui/notice";
import { sync_engine as default_engine, type SyncEngine } from "./engine";
import type { SyncSelection, SyncStatus } from "./engine/types";
import type { SyncActions, SyncPageProps } from "./SyncPage";
import type { DriveState, use_drive_state } from "./use_drive_state";

const CHANGE_WARNING =
  "Items you remove from the selection will be taken off this PC. They stay safe in your Lumenhold Drive (and are still reachable via the on-demand drive). Continue?";

export interface Sync {
  progress: SyncStatus | null;
  actions: SyncActions;
}

type Drive = DriveState & Pick<ReturnType<typeof use_drive_state>, "set">;

export function use_sync(drive: Drive, notice: OnNotice, engine: SyncEngine = default_engine): Sync {
  const [progress, setProgress] = useState<SyncStatus | null>(null);
  const { set } = drive;

  const choose = (selection: SyncSelection): void => {
    save_sync_selection(selection);
    set.setSyncSelection(selection);
  };

  const actions: SyncActions = {
    onTurnOnSync: (selection) => {
      const token = get_token();
      if (!token) return;
      void engine.exclusive(async (run) => {
        choose(selection);
        const root = await default_sync_dir().catch(() => null);
        if (root === null) return;
        set_sync_root(root);
        set.setSyncRoot(root);
        await run(token, root, setProgress);
      });
    },
    onChangeWhatSyncs: (selection) => {
      const root = drive.syncRoot;
      if (root === null) return;
      void confirm_native(CHANGE_WARNING, { title: "Change what syncs", kind: "warning" }).then(
        (yes) => {
          if (!yes) return;
          return engine.exclusive(async (run) => {
            choose(selection);
            const token = get_token();
            if (token) await run(token, root, setProgress);
          });
        },
        () => undefined,
      );
    },
    onSyncNow: () => {
      const token = get_token();
      if (token && drive.syncRoot !== null) void engine.run_sync(token, drive.syncRoot, setProgress);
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
      if (drive.syncRoot !== null) void open_path(drive.syncRoot).catch(() => undefined);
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
          notice(freed > 0 ? `Freed ${format_bytes(freed)} on this PC.` : "Nothing to free up.");
        },
        () => undefined,
      );
    },
  };
  return { progress, actions };
}

// Everything SyncPage takes, from the shell's drive state and the sync actions.
export function sync_page_props(drive: DriveState, sync: Sync, signedIn: boolean): SyncPageProps {
  return {
    signedIn,
    root: drive.syncRoot,
    progress: sync.progress,
    freeLetters: drive.freeLetters,
    realDrive: drive.driveAvailable,
    vfsLetter: drive.driveLetter,
    cacheSize: drive.cacheSize,
    selection: drive.syncSelection,
    ...sync.actions,
  };
}
