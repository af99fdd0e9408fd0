// New recovery codes, shown once. They are held only by the section that shows them: nothing
// writes them to storage or the console.
import { use_copied } from "../../lib/ui/use_copied";

export function RecoveryCodesCard({ codes }: { codes: string[] }) {
  const copied = use_copied();
  return (
    <div className="set-card recovery-card">
      <p className="recovery-text">
        Save these recovery codes somewhere safe. Each one can be used once if you lose your authenticator. They will not be shown again.
      </p>
      <div className="recovery-codes set-mono">
        {codes.map((code, index) => (
          <span key={index}>{code}</span>
        ))}
      </div>
      <button type="button" className="btn small" onClick={() => copied.copy(codes.join("\n"))}>
        {copied.copied ? "Copied" : "Copy all"}
      </button>
    </div>
  );
}
