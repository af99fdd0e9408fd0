import { POST, call } from "./call";
import {
  expect_ok_or_fixed_error as K,
  read_json_or_fixed_error as F,
  read_unread_or_fixed_error as F_unread,
} from "./readers";
import type { MfaSetup, MfaStatus } from "./records";
import { api_path, json_init } from "./request_forms";

export function delete_account(password: string): Promise<unknown> {
  return call(api_path(["profile", "delete-account"]), json_init("POST", { password }), F_unread, "Could not delete your account.");
}

export interface ContactMessage {
  name: string;
  email: string;
  topic: string;
  message: string;
}

export function send_contact_message(contact: ContactMessage): Promise<void> {
  const { name, email, topic, message } = contact;
  return call(api_path(["contact"]), json_init("POST", { name, email, topic, message }), K, "Could not send your message. Please try again.");
}

export function get_mfa_status(): Promise<MfaStatus> {
  return call(api_path(["auth", "mfa", "status"]), undefined, F<MfaStatus>, "Could not load your two-factor status.");
}

export function begin_mfa_setup(): Promise<MfaSetup> {
  return call(api_path(["auth", "mfa", "setup"]), POST, F<MfaSetup>, "Could not begin two-factor setup.");
}

export function enable_mfa(code: string): Promise<{ recoveryCodes: string[] }> {
  return call(api_path(["auth", "mfa", "enable"]), json_init("POST", { code }), F<{ recoveryCodes: string[] }>, "That code is not valid. Try again.");
}

export function disable_mfa(password: string, code: string): Promise<unknown> {
  return call(api_path(["auth", "mfa", "disable"]), json_init("POST", { password, code }), F_unread, "Could not turn off two-factor authentication.");
}

export function regenerate_recovery_codes(password: string, code: string): Promise<{ recoveryCodes: string[] }> {
  const init = json_init("POST", { password, code });
  const path = api_path(["auth", "mfa", "recovery-codes", "regenerate"]);
  return call(path, init, F<{ recoveryCodes: string[] }>, "Could not regenerate your recovery codes.");
}
