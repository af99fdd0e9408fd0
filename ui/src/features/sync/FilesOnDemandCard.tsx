// The system's own files-on-demand integration, asked at first show and whenever the window gains
// focus. This host always answers that it is not supported, and then the card shows nothing; what
// a supporting system would show is not part of this program.
import { useEffect } from "react";
import { fp_status } from "../../lib/host/bridge";

export function FilesOnDemandCard() {
  useEffect(() => {
    const ask = (): void => void fp_status().catch(() => undefined);
    ask();
    window.addEventListener("focus", ask);
    return () => window.removeEventListener("focus", ask);
  }, []);
  return null;
}
