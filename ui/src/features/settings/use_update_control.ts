// The About card's update control. Its state lives with the Sidebar, so a check or an install
// that is under way goes on while the settings are closed and shows where it stands on reopening.
import { useRef, useState } from "react";
import { check_for_update, install_update, type Update } from "../../lib/host/updater";

export type UpdateState = "idle" | "checking" | "avail" | "none" | "updating";

export interface Updater {
  check_for_update: () => Promise<Update | null>;
  install_update: (update: Update, on_progress?: (fraction: number) => void) => Promise<void>;
}

export interface UpdateControl {
  state: UpdateState;
  update: Update | null;
  fraction: number;
  check: () => void;
  install: () => void;
}

const HOST_UPDATER: Updater = { check_for_update, install_update };

export function use_update_control(updater: Updater = HOST_UPDATER): UpdateControl {
  const [state, setState] = useState<UpdateState>("idle");
  const [update, setUpdate] = useState<Update | null>(null);
  const [fraction, setFraction] = useState(0);
  // Checks are not serialised: whichever ends last sets the state.
  const latest_update = useRef<Update | null>(null);

  const check = (): void => {
    setState("checking");
    void updater.check_for_update().then(
      (found) => {
        if (found) {
          latest_update.current = found;
          setUpdate(found);
        }
        setState(found ? "avail" : "none");
      },
      () => setState("none"),
    );
  };

  const install = (): void => {
    const chosen = latest_update.current;
    if (!chosen) return;
    setState("updating");
    setFraction(0);
    // Success ends in a restart of the program, so only a failure comes back here.
    updater.install_update(chosen, setFraction).catch(() => setState("avail"));
  };

  return { state, update, fraction, check, install };
}

export function updating_text(fraction: number): string {
  return `Updating… ${Math.round(fraction * 100)}%`;
}
