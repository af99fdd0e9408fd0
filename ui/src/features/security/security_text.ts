// The two-step card's words and its code field's rule, as plain functions.
import type { MfaStatus } from "../../lib/api/records";

export const MIN_CODE_LENGTH = 6;

export function mfa_status_line(status: MfaStatus): string {
  const count = status.recoveryCodesRemaining;
  const required = status.required ? " · required for your account" : "";
  return `${count} recovery code${count === 1 ? "" : "s"} left${required}.`;
}

// Blanks around the code are the keyboard's, not the code's: they are neither counted nor sent.
export function setup_code_ready(code: string): boolean {
  return code.trim().length >= MIN_CODE_LENGTH;
}
