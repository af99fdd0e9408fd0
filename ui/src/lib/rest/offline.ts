import { NoProgressError, within_idle_limit } from "./idle_limit";

// A request that never reached the service, with the text the user sees for it.
export class OfflineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OfflineError";
  }
}

export const OFFLINE_TEXT = "You're offline. Connect to the internet to use this tool.";
export const UNREACHABLE_TEXT = "Could not reach Lumenhold. Check your connection and try again.";

// An HTTP error status is an answer, not a failure: only a send that failed throws. What fetch
// reported is dropped, since the user can act only on "offline" versus "unreachable". A reply
// that does not begin within the idle limit is aborted and throws NoProgressError, for the
// caller to give its own text.
export async function fetch_or_offline(url: string, options?: RequestInit): Promise<Response> {
  const abort = new AbortController();
  try {
    return await within_idle_limit(fetch(url, { ...options, signal: abort.signal }), () => abort.abort());
  } catch (error) {
    if (error instanceof NoProgressError) throw error;
    throw new OfflineError(navigator.onLine === false ? OFFLINE_TEXT : UNREACHABLE_TEXT);
  }
}
