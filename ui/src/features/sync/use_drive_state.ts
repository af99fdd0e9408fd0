// The sync folder, its selection and the on-demand drive as AppShell holds them, read at start-up
// and refreshed when the screens that show them need it.
import { useEffect, useState } from "react";
import { free_drive_letters, vdrive_available, vfs_cache_size, vfs_list_pins } from "../../lib/host/bridge";
import { disconnect_legacy_drive, stored_drive_letter } from "../../lib/settings/drive";
import { restore_settings } from "../../lib/settings/restore";
import { get_sync_root, load_sync_selection, type SyncSelection } from "../../lib/settings/sync_state";

export interface DriveState {
  syncRoot: string | null;
  syncSelection: SyncSelection;
  freeLetters: string[];
  driveAvailable: boolean;
  driveLetter: string | null;
  cacheSize: number;
  pinnedIds: Set<string>;
  set_drive_letter: (letter: string | null) => void;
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
  const [driveLetter, setDriveLetter] = useState<string | null>(stored_letter);
  const [cacheSize, setCacheSize] = useState(0);
  const [pinnedIds, setPinnedIds] = useState<Set<string>>(() => new Set());
  return {
    syncRoot,
    syncSelection,
    freeLetters,
    driveAvailable,
    driveLetter,
    cacheSize,
    pinnedIds,
    set_drive_letter: setDriveLetter,
    set: { setSyncRoot, setSyncSelection, setFreeLetters, setDriveAvailable, setDriveLetter, setCacheSize, setPinnedIds },
  };
}

interface DriveSetters {
  setSyncRoot: (root: string | null) => void;
  setSyncSelection: (selection: SyncSelection) => void;
  setFreeLetters: (letters: string[]) => void;
  setDriveAvailable: (available: boolean) => void;
  setDriveLetter: (letter: string | null) => void;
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
      set.setDriveLetter(stored_letter());
      const available = await vdrive_available().catch(() => false);
      if (live) set.setDriveAvailable(available);
    })();
    return () => {
      live = false;
    };
  }, []);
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
