// A session the service no longer accepts (the token revoked or expired) ends the signed-in
// state in one place: whichever call meets the refusal first reports it, and the shell signs out.
export const SESSION_ENDED_TEXT = "Your session has ended. Sign in again to go on.";

export class SessionEndedError extends Error {
  constructor() {
    super(SESSION_ENDED_TEXT);
    this.name = "SessionEndedError";
  }
}

let listener: (() => void) | null = null;

export function on_session_ended(handler: (() => void) | null): void {
  listener = handler;
}

export function report_session_ended(): void {
  listener?.();
}

// A token renewal on its way. The service revokes the old token as it issues the new one, so a
// call sent with the old token just before may come back refused although the session lives.
let renewal: Promise<unknown> | null = null;

export function while_renewing<T>(work: Promise<T>): Promise<T> {
  renewal = work;
  const forget = (): void => {
    if (renewal === work) renewal = null;
  };
  work.then(forget, forget);
  return work;
}

export async function renewal_settled(): Promise<void> {
  while (renewal !== null) await renewal.catch(() => undefined);
}
