import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { trailing_throttle } from "./trailing_throttle";

beforeEach(() => void vi.useFakeTimers());
afterEach(() => void vi.useRealTimers());

describe("trailing_throttle", () => {
  it("runs a first request at once, a flood at most once a gap, and once after the last", () => {
    const run = vi.fn();
    const throttle = trailing_throttle(run, 1_000);
    throttle.request();
    expect(run).toHaveBeenCalledTimes(1);
    // 190 requests over 3.8 s: one run per second, the last one after the flood.
    for (let i = 0; i < 190; i++) {
      vi.advanceTimersByTime(20);
      throttle.request();
    }
    vi.advanceTimersByTime(5_000);
    expect(run.mock.calls.length).toBeLessThanOrEqual(6);
    const runs = run.mock.calls.length;
    throttle.request();
    vi.advanceTimersByTime(1_000);
    expect(run).toHaveBeenCalledTimes(runs + 1);
  });

  it("a cancelled trailing run does not happen", () => {
    const run = vi.fn();
    const throttle = trailing_throttle(run, 1_000);
    throttle.request();
    throttle.request();
    throttle.cancel();
    vi.advanceTimersByTime(2_000);
    expect(run).toHaveBeenCalledTimes(1);
  });
});
