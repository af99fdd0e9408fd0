// When to look for an update, and the dismissal of one. The state lives in memory only: a restart
// forgets both the update and the snooze.
import { useEffect, useRef, useState } from "react";
import { check_for_update, type Update } from "../../lib/host/updater";

export const FIRST_CHECK_MS = 2_000;
export const CHECK_INTERVAL_MS = 360 * 60_000;
export const FOCUS_GAP_MS = 30 * 60_000;
export const SNOOZE_MS = 1_440 * 60_000;

export interface Snooze {
  version: string;
  at: number;
}

// Only the dismissed version, and only for a day.
export function is_snoozed(update: Update, snooze: Snooze | null, now: number): boolean {
  return snooze !== null && snooze.version === update.version && now - snooze.at < SNOOZE_MS;
}

export interface UpdateCheck {
  update: Update | null;
  visible: boolean;
  snooze: () => void;
}

export function use_update_check(): UpdateCheck {
  const [update, setUpdate] = useState<Update | null>(null);
  const [snoozed, setSnoozed] = useState<Snooze | null>(null);
  const last_check = useRef(0);

  useEffect(() => {
    let mounted = true;
    // Checks are not serialised: the answer that arrives last wins, a failed one included.
    const check = (): void => {
      last_check.current = Date.now();
      void check_for_update().then((found) => {
        if (mounted) setUpdate(found);
      });
    };
    const on_focus = (): void => {
      if (Date.now() - last_check.current >= FOCUS_GAP_MS) check();
    };
    const first = setTimeout(check, FIRST_CHECK_MS);
    const regular = setInterval(check, CHECK_INTERVAL_MS);
    window.addEventListener("focus", on_focus);
    return () => {
      mounted = false;
      clearTimeout(first);
      clearInterval(regular);
      window.removeEventListener("focus", on_focus);
    };
  }, []);

  const snooze = (): void => {
    if (update) setSnoozed({ version: update.version, at: Date.now() });
  };
  return { update, visible: update !== null && !is_snoozed(update, snoozed, Date.now()), snooze };
}
