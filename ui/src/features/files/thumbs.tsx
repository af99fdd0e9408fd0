import { useState } from "react";
import type { DriveFile } from "../../lib/api/records";
import { Icon } from "../../lib/ui/icons";

// A picture that failed once stays the icon for this instance, so a broken thumbnail never
// flickers between retries.
export function FileThumb({ f }: { f: DriveFile }) {
  const [failed, setFailed] = useState(false);
  if (f.thumbUrl && !failed) {
    return <img className="thumb" src={f.thumbUrl} alt="" loading="lazy" onError={() => setFailed(true)} />;
  }
  return (
    <span className="thumb icon">
      <Icon name="file" size={28} />
    </span>
  );
}

export function BlockedPill({ f }: { f: DriveFile }) {
  if (f.scanStatus !== "infected") return null;
  return (
    <span className="blocked-pill" title="Malware found: opening and downloading are blocked.">
      Blocked
    </span>
  );
}
