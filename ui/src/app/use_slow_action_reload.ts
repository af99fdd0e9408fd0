import { useEffect, useRef } from "react";
import { on_slow_action_settled } from "../lib/rest/slow_action";

// An action reported slow may have worked after all: once its answer comes, or its deadline
// passes, the views load again to show what the service did.
export function use_slow_action_reload(refresh: () => void): void {
  const latest = useRef(refresh);
  latest.current = refresh;
  useEffect(() => {
    const stop = on_slow_action_settled(() => latest.current());
    return () => void stop();
  }, []);
}
