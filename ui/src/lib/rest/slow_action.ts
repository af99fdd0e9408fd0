// An action (a request that changes something) whose answer has not begun after the idle limit.
// The service may well complete it (emptying a large Trash takes a while), so the window must not
// call it failed: it says the service is slow, keeps waiting up to the call's deadline, and has
// the views load again once the answer comes or the deadline passes, to show what happened.
export const SLOW_ACTION_TEXT = "Lumenhold is taking longer than usual. We'll show the result when it's done.";

export class SlowActionError extends Error {
  constructor() {
    super(SLOW_ACTION_TEXT);
    this.name = "SlowActionError";
  }
}

const listeners = new Set<() => void>();

// `reload` runs each time a slow action settles; the returned function stops that.
export function on_slow_action_settled(reload: () => void): () => void {
  listeners.add(reload);
  return () => listeners.delete(reload);
}

export function report_slow_action_settled(): void {
  for (const reload of [...listeners]) reload();
}
