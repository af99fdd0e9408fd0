import { discard_body, refuse_body } from "./bounded_body";
import { NoProgressError, RequestPace, keep_pace, pace_figures } from "./request_pace";
import { SlowActionError, report_slow_action_settled } from "./slow_action";

// A request that never reached the service, with the text the user sees for it.
export class OfflineError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "OfflineError";
  }
}

export const OFFLINE_TEXT = "You're offline. Connect to the internet to use this tool.";
export const UNREACHABLE_TEXT = "Could not reach Lumenhold. Check your connection and try again.";

// A question only reads; an action changes something at the service (any method but GET or HEAD
// sent as an endpoint call), so its answer may be worth waiting for past the idle limit.
export type RequestKind = "question" | "action";

// The encodings WebKit offers the service. WebKit also decodes others it never offered (brotli)
// in its own process, beyond the window's reach; a reply that says it is so encoded is refused at
// its headers so that at least the window stops it there.
const OFFERED_ENCODINGS = new Set(["identity", "gzip", "deflate"]);

function encoding_offered(response: Response): boolean {
  const encoding = response.headers.get("content-encoding");
  if (encoding === null) return true;
  return encoding
    .split(",")
    .map((name) => name.trim().toLowerCase())
    .every((name) => name === "" || OFFERED_ENCODINGS.has(name));
}

function body_bytes(body: BodyInit | null | undefined): number {
  if (typeof body === "string") return new TextEncoder().encode(body).byteLength;
  if (body instanceof Blob) return body.size;
  if (body instanceof ArrayBuffer || ArrayBuffer.isView(body)) return body.byteLength;
  return 0;
}

// An action's answer, or SlowActionError once the idle limit passes without one: the request goes
// on to its deadline, and when it settles the views load again.
function answer_or_slow(sent: Promise<Response>, pace: RequestPace): Promise<Response> {
  pace.excuse_until_answer(true);
  const answer = pace.hold(sent);
  return new Promise<Response>((resolve, reject) => {
    const slow = setTimeout(() => {
      reject(new SlowActionError());
      answer
        .then(
          (late) => discard_body(late),
          () => undefined,
        )
        .finally(() => {
          pace.end();
          report_slow_action_settled();
        });
    }, pace_figures().idle_ms);
    answer.then(
      (response) => {
        clearTimeout(slow);
        pace.excuse_until_answer(false);
        resolve(response);
      },
      (error: unknown) => {
        clearTimeout(slow);
        reject(error);
      },
    );
  });
}

// An HTTP error status is an answer, not a failure: only a send that failed throws. What fetch
// reported is dropped, since the user can act only on "offline" versus "unreachable". A question
// whose reply does not begin within the idle limit, or any request that falls below the rate
// floor or outlives its deadline, is aborted and throws NoProgressError, for the caller to give
// its own text; a slow action throws SlowActionError. The response carries its request's pace
// for the body's reader to go on with.
export async function fetch_or_offline(url: string, options?: RequestInit, kind: RequestKind = "question"): Promise<Response> {
  const abort = new AbortController();
  const pace = new RequestPace(() => abort.abort());
  let sent: Promise<Response>;
  try {
    sent = fetch(url, { ...options, signal: abort.signal });
  } catch {
    sent = Promise.reject(new TypeError("fetch refused the request"));
  }
  try {
    const response = kind === "action" ? await answer_or_slow(sent, pace) : await pace.hold(sent);
    pace.moved(body_bytes(options?.body));
    keep_pace(response, pace);
    if (!encoding_offered(response)) {
      discard_body(response);
      refuse_body(response);
    }
    return response;
  } catch (error) {
    if (error instanceof SlowActionError) throw error;
    pace.end();
    if (error instanceof NoProgressError) throw error;
    throw new OfflineError(navigator.onLine === false ? OFFLINE_TEXT : UNREACHABLE_TEXT);
  }
}
