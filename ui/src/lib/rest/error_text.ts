const NETWORK_PATTERNS = ["failed to fetch", "networkerror", "load failed", "error sending request"];

export const NETWORK_FAILURE_TEXT = "You appear to be offline. Check your connection and try again.";

function looks_like_network_failure(err: Error): boolean {
  const message = String(err.message).toLowerCase();
  return NETWORK_PATTERNS.some((pattern) => message.includes(pattern));
}

// The text shown for any failure. Host commands reject with plain text, which never reaches the
// user here: the action's own fixed text does. "Offline" is said only where the send itself
// failed: a TypeError thrown while reading a malformed reply is no sign of the network.
export function error_text(err: unknown, fallback: string): string {
  if (err instanceof Error) return looks_like_network_failure(err) ? NETWORK_FAILURE_TEXT : err.message;
  return fallback;
}
