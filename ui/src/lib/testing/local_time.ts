// Component tests at a given instant in a given time zone: dates the page works out from the
// local calendar then differ from the UTC ones, as they do for people ahead of or behind UTC.
import { vi } from "vitest";

export async function at_local_time(zone: string, at: string, run: () => Promise<void>): Promise<void> {
  const original = process.env.TZ;
  process.env.TZ = zone;
  vi.useFakeTimers({ now: new Date(at), toFake: ["Date"] });
  try {
    await run();
  } finally {
    vi.useRealTimers();
    process.env.TZ = original;
  }
}
