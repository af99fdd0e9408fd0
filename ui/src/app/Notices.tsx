import { useState } from "react";

// The licence notices stay reachable (and their module stays in the asset set) until the
// licences dialog takes them over.
export function Notices() {
  const [notices, setNotices] = useState<string[] | null>(null);
  const load = () =>
    void import("../third-party-notices").then((module) =>
      setNotices(module.THIRD_PARTY_NOTICES.map((entry) => `${entry.name}: ${entry.licence}`)),
    );
  if (!notices) {
    return (
      <button className="link notices-link" onClick={load}>
        Third-party notices
      </button>
    );
  }
  return (
    <ul className="notices">
      {notices.map((line) => (
        <li key={line}>{line}</li>
      ))}
    </ul>
  );
}
