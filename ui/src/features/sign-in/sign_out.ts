import { disconnect_legacy_drive, unmount_on_demand_drive } from "../../lib/settings/drive";
import { clear_token } from "../../lib/rest/token_store";

// Sign-out talks to no service: it lets go of the drives and the token, and the caller forgets
// the drive letter (before the token goes) and the user. Nothing of it can fail.
export async function sign_out(forget_drive_letter: () => void): Promise<void> {
  await unmount_on_demand_drive().catch(() => undefined);
  await disconnect_legacy_drive().catch(() => undefined);
  forget_drive_letter();
  clear_token();
}
