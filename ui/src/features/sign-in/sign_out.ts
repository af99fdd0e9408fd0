import { disconnect_legacy_drive } from "../../lib/settings/drive";
import { unmount_vfs } from "../../lib/host/bridge";
import { clear_token } from "../../lib/rest/token_store";

// Sign-out talks to no service: it lets go of the drives and the token, and the caller marks the
// on-demand drive as off until the next sign-in (before the token goes) and forgets the user.
// The drive's letter stays stored, so the drive comes back at the next sign-in as it does at the
// next start. Nothing of it can fail.
export async function sign_out(drive_let_go: () => void): Promise<void> {
  await unmount_vfs().catch(() => undefined);
  await disconnect_legacy_drive().catch(() => undefined);
  drive_let_go();
  clear_token();
}
