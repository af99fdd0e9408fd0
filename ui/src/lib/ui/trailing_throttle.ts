// Work asked for in floods (a figure to read again after every finished upload) runs at once when
// it has not run for `gap_ms`, else once when the gap is over: never more often than that, and
// always once after the last request, so what it shows is never left behind.
export interface TrailingThrottle {
  request: () => void;
  cancel: () => void;
}

export function trailing_throttle(run: () => void, gap_ms: number, now: () => number = Date.now): TrailingThrottle {
  let last_run = -Infinity;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fire = (): void => {
    timer = null;
    last_run = now();
    run();
  };
  return {
    request: () => {
      if (timer !== null) return;
      const wait = last_run + gap_ms - now();
      if (wait <= 0) fire();
      else timer = setTimeout(fire, wait);
    },
    cancel: () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
