// How slowly a call to the service may move before the window gives up on it. Three rules, the
// host's own figures:
// - idle: no useful byte for a minute;
// - rate floor: fewer than 1 KiB of useful bytes in one of the minutes counted from the start of
//   the request (0–60 s, 60–120 s, …), so a body that trickles a byte at a time cannot hold a
//   call open by never quite going idle;
// - deadline: five minutes in all for a call, whatever moves.
// Useful bytes are the request body sent and the reply body delivered after decoding; headers
// do not count. None of these is a cap on size: that is the readers' (bounded_body.ts).
export const IDLE_LIMIT_MS = 60_000;
export const RATE_WINDOW_MS = 60_000;
export const RATE_FLOOR_BYTES = 1024;
export const CALL_DEADLINE_MS = 5 * 60_000;

export interface PaceFigures {
  idle_ms: number;
  window_ms: number;
  floor_bytes: number;
  deadline_ms: number;
}

const PRODUCTION: PaceFigures = {
  idle_ms: IDLE_LIMIT_MS,
  window_ms: RATE_WINDOW_MS,
  floor_bytes: RATE_FLOOR_BYTES,
  deadline_ms: CALL_DEADLINE_MS,
};

let figures: PaceFigures = PRODUCTION;

// Tests shorten the waits; null puts the production figures back.
export function set_pace_figures(changed: Partial<PaceFigures> | null): void {
  figures = changed === null ? PRODUCTION : { ...PRODUCTION, ...changed };
}

export function pace_figures(): PaceFigures {
  return figures;
}

// Carries no text the user sees: each call fails with its own.
export class NoProgressError extends Error {
  constructor() {
    super("the request moved too slowly or outlived its deadline");
    this.name = "NoProgressError";
  }
}

// One request's clock, from its start to its last byte. When a rule is broken `give_up` stops
// the work (aborts the request, cancels the stream) so that it holds no connection or memory,
// and every wait through `hold` rejects with NoProgressError, now and later.
export class RequestPace {
  private moved_in_window = 0;
  private failed = false;
  private ended = false;
  // While an action waits for its answer, the idle and floor rules hold off: the service may
  // work a while before answering a change, and only the deadline bounds that wait.
  private excused = false;
  private readonly waiters = new Set<() => void>();
  private idle: ReturnType<typeof setTimeout> | undefined;
  private readonly window: ReturnType<typeof setInterval>;
  private readonly deadline: ReturnType<typeof setTimeout>;

  constructor(private readonly give_up: () => void) {
    const { window_ms, deadline_ms } = figures;
    this.window = setInterval(() => this.close_window(), window_ms);
    this.deadline = setTimeout(() => this.fail(), deadline_ms);
    this.restart_idle();
  }

  // Bytes of the request or its reply body that moved just now.
  moved(bytes: number): void {
    if (bytes <= 0 || this.ended) return;
    this.moved_in_window += bytes;
    this.restart_idle();
  }

  excuse_until_answer(excused: boolean): void {
    this.excused = excused;
    if (!excused) this.restart_idle();
  }

  // Settles as `step` does, unless a rule is broken first.
  hold<T>(step: Promise<T>): Promise<T> {
    if (this.failed) return Promise.reject(new NoProgressError());
    return new Promise<T>((resolve, reject) => {
      const broken = (): void => reject(new NoProgressError());
      this.waiters.add(broken);
      Promise.resolve(step).then(
        (value) => {
          this.waiters.delete(broken);
          resolve(value);
        },
        (error: unknown) => {
          this.waiters.delete(broken);
          reject(this.failed ? new NoProgressError() : error);
        },
      );
    });
  }

  get has_failed(): boolean {
    return this.failed;
  }

  // The request is done with: its clock stops.
  end(): void {
    this.ended = true;
    this.stop_clock();
  }

  private restart_idle(): void {
    clearTimeout(this.idle);
    if (!this.ended) this.idle = setTimeout(() => this.idle_passed(), figures.idle_ms);
  }

  private idle_passed(): void {
    if (!this.excused) this.fail();
  }

  private close_window(): void {
    const moved = this.moved_in_window;
    this.moved_in_window = 0;
    if (!this.excused && moved < figures.floor_bytes) this.fail();
  }

  private stop_clock(): void {
    clearTimeout(this.idle);
    clearInterval(this.window);
    clearTimeout(this.deadline);
  }

  private fail(): void {
    if (this.failed || this.ended) return;
    this.failed = true;
    this.stop_clock();
    this.give_up();
    for (const broken of this.waiters) broken();
    this.waiters.clear();
  }
}

// The pace a response's request started, for its reader to go on counting; and whether its
// body was refused before anyone read it (see offline.ts).
const paces = new WeakMap<Response, RequestPace>();

export function keep_pace(response: Response, pace: RequestPace): void {
  paces.set(response, pace);
}

export function pace_of(response: Response): RequestPace | undefined {
  return paces.get(response);
}
