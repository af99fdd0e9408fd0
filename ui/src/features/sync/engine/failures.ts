// How a failed transfer or call bears on the rest of a pass: most are counted and tried again by
// the next pass; a refused sign-in or a service that stopped answering ends the pass at once.
import { OFFLINE_TEXT, OfflineError, UNREACHABLE_TEXT } from "../../../lib/rest/offline";
import type { Pass } from "./pass_state";
import { SyncSignedOut } from "./types";

// Network failures in a row after which the service counts as gone: each further file would only
// wait out the same time-outs.
export const OFFLINE_AFTER = 2;

export class PassOffline extends Error {}

// Host commands reject with an error kind's name; REST calls throw.
export function is_signed_out(error: unknown): boolean {
  return error === "unauthorized" || error instanceof SyncSignedOut;
}

function is_network(error: unknown): boolean {
  return error === "network" || error instanceof OfflineError;
}

function offline_text(error: unknown): string {
  if (error instanceof OfflineError) return error.message;
  return typeof navigator !== "undefined" && navigator.onLine === false ? OFFLINE_TEXT : UNREACHABLE_TEXT;
}

// Throws when the failure ends the pass.
function note_failure(pass: Pass, error: unknown): void {
  if (is_signed_out(error)) throw new SyncSignedOut();
  if (!is_network(error)) {
    pass.offline_in_a_row = 0;
    return;
  }
  pass.offline_in_a_row += 1;
  if (pass.offline_in_a_row >= OFFLINE_AFTER) throw new PassOffline(offline_text(error));
}

// Runs one transfer or service call of the pass: whether it worked. A failure that does not end
// the pass is left to the caller to count.
export async function attempt(pass: Pass, action: () => Promise<unknown>): Promise<boolean> {
  try {
    await action();
  } catch (error) {
    note_failure(pass, error);
    return false;
  }
  pass.offline_in_a_row = 0;
  return true;
}
