import { send_telemetry_ping } from "../host/bridge";

const SHARING_KEY = "lh:telemetry";
const LAST_PING_KEY = "lh:telemetry-last";
const PING_INTERVAL_MS = 86_400_000;

export function usage_sharing_enabled(): boolean {
  return localStorage.getItem(SHARING_KEY) !== "off";
}

export function set_usage_sharing(on: boolean): void {
  localStorage.setItem(SHARING_KEY, on ? "on" : "off");
  if (on) maybe_send_telemetry_ping();
}

// At most one ping a day. The time is stored before the ping goes, so a failed ping waits for
// the next day too; an unreadable time counts as long ago.
export function maybe_send_telemetry_ping(now: number = Date.now()): void {
  try {
    if (!usage_sharing_enabled()) return;
    const last = Number(localStorage.getItem(LAST_PING_KEY) ?? 0);
    if (!Number.isNaN(last) && now - last < PING_INTERVAL_MS) return;
    localStorage.setItem(LAST_PING_KEY, String(now));
    void send_telemetry_ping();
  } catch {
    // a ping is never worth a failure
  }
}
