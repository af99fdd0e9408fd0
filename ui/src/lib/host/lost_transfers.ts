// A transfer command that the interface awaits can end without its final "xfer-progress" event:
// the host's task panicked or was cancelled, and the reply is the runtime's text, not an error
// kind. The row of that transfer would then stay "running" for ever, so the awaiting wrapper
// reports the id here and the transfers view ends the row itself.

const ERROR_KINDS: readonly string[] = ["io", "network", "server", "unauthorized", "verify_email", "quota_exceeded", "too_large", "not_found"];

type LostHandler = (id: string) => void;
const handlers = new Set<LostHandler>();

export function on_lost_transfer(handler: LostHandler): () => void {
  handlers.add(handler);
  return () => void handlers.delete(handler);
}

// An error kind came with its own "failed" event; anything else did not.
export function lost_without_event(reason: unknown): boolean {
  return !(typeof reason === "string" && ERROR_KINDS.includes(reason));
}

// Passes the rejection on unchanged, after telling the listeners when it left a row behind.
export function report_if_lost<T>(id: string, reply: Promise<T>): Promise<T> {
  return reply.catch((reason: unknown) => {
    if (lost_without_event(reason)) handlers.forEach((handler) => handler(id));
    throw reason;
  });
}
