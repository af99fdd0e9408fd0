// How long a call to the service may go without progress: no reply yet, or no new bytes of its
// body. An idle limit, not a deadline, so a large reply that keeps arriving still completes; a
// service that stalls (or trickles) lets the window say so instead of loading forever.
// As long as the host gives its own requests: a service that works a while before it answers
// (an archive extracted or compressed) is not told apart from one that stalls.
export const IDLE_LIMIT_MS = 60_000;

let idle_limit_ms = IDLE_LIMIT_MS;

// Tests shorten the wait; null puts the production value back.
export function set_idle_limit_ms(ms: number | null): void {
  idle_limit_ms = ms ?? IDLE_LIMIT_MS;
}

// Carries no text the user sees: each call fails with its own.
export class NoProgressError extends Error {
  constructor() {
    super("no progress within the idle limit");
    this.name = "NoProgressError";
  }
}

// Settles as `step` does, unless the limit passes first: then `give_up` stops the work (aborts the
// request, cancels the stream) so it holds no connection or memory, and NoProgressError rejects.
export function within_idle_limit<T>(step: Promise<T>, give_up: () => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      give_up();
      reject(new NoProgressError());
    }, idle_limit_ms);
    Promise.resolve(step).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
