import { mount_vfs, unmount_drive, unmount_vdrive, unmount_vfs } from "../host/bridge";
import { persist_settings } from "./persist";
import { read_quota } from "./sync_state";

const VFS_LETTER_KEY = "lh:vfs:letter";
const LEGACY_LETTER_KEY = "lh:sync:driveLetter";
const LEGACY_MODE_KEY = "lh:sync:driveMode";

// Letters come back from storage and from client.json, which anything may have edited: only a
// single letter (an optional trailing colon dropped) is handed to the host.
export function stored_drive_letter(text: string | null): string | null {
  const match = text === null ? null : /^([A-Za-z]):?$/.exec(text);
  return match ? match[1]!.toUpperCase() : null;
}

export async function disconnect_legacy_drive(): Promise<void> {
  const letter = stored_drive_letter(localStorage.getItem(LEGACY_LETTER_KEY));
  if (localStorage.getItem(LEGACY_MODE_KEY) === "winfsp") {
    await unmount_vdrive();
  } else if (letter !== null) {
    await unmount_drive(letter);
  }
  localStorage.removeItem(LEGACY_LETTER_KEY);
  localStorage.removeItem(LEGACY_MODE_KEY);
  persist_settings();
}

function mount_with_quota(token: string, letter: string): Promise<void> {
  const quota = read_quota();
  return mount_vfs(token, letter, quota?.total, quota?.used);
}

// The letter is stored only once the drive is really there; a refusal reaches the caller.
export async function mount_on_demand_drive(token: string, letter: string): Promise<void> {
  await mount_with_quota(token, letter);
  localStorage.setItem(VFS_LETTER_KEY, letter);
  persist_settings();
}

export async function unmount_on_demand_drive(): Promise<void> {
  await unmount_vfs();
  localStorage.removeItem(VFS_LETTER_KEY);
  persist_settings();
}

// A refusal reaches the caller, which tells the user: otherwise the interface would go on
// showing a drive as on that is not mounted. The letter stays, so the next start tries again.
export async function remount_on_demand_drive(token: string): Promise<void> {
  const letter = stored_drive_letter(localStorage.getItem(VFS_LETTER_KEY));
  if (letter === null) return;
  await mount_with_quota(token, letter);
}
