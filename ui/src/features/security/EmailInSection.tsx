// The account's address for mailing attachments into the Drive.
import "../../lib/ui/section_card.css";
import "./security.css";
import { useEffect, useState } from "react";
import { get_email_in_alias, regenerate_email_in_alias } from "../../lib/api/email_in";
import type { EmailInAlias } from "../../lib/api/records";
import { confirm_native } from "../../lib/host/services";
import { error_text } from "../../lib/rest/error_text";
import { use_copied } from "../../lib/ui/use_copied";

export function EmailInSection() {
  const [alias, setAlias] = useState<EmailInAlias | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const copied = use_copied();

  useEffect(() => {
    let live = true;
    get_email_in_alias().then(
      (loaded) => live && setAlias(loaded),
      (failure: unknown) => live && setError(error_text(failure, "Could not load your email-in address.")),
    );
    return () => {
      live = false;
    };
  }, []);

  const renew = async (): Promise<void> => {
    const yes = await confirm_native("Generate a new email-in address? The current one will stop working.", {
      title: "New email-in address",
      kind: "warning",
    }).catch(() => false);
    if (!yes) return;
    setBusy(true);
    setError(null);
    try {
      const { address } = await regenerate_email_in_alias();
      setAlias({ enabled: true, address });
    } catch (failure) {
      setError(error_text(failure, "Could not update your email-in address."));
    } finally {
      setBusy(false);
    }
  };

  if (alias?.enabled === false) return null;
  return (
    <>
      <div className="set-heading">Email in</div>
      <div className="set-card">
        {error !== null && <div className="set-error">{error}</div>}
        {alias === null ? (
          <div className="set-muted">Loading…</div>
        ) : (
          <>
            <div className="set-row">
              <span className="set-label">
                Your email-in address
                <span className="set-sub">Forward or send attachments here and they land in your Drive Inbox.</span>
              </span>
            </div>
            <div className="email-in-line">
              <span className="set-mono email-in-address">{alias.address}</span>
              <button type="button" className="btn ghost small" onClick={() => alias.address !== "" && copied.copy(alias.address)}>
                {copied.copied ? "Copied" : "Copy"}
              </button>
              <button type="button" className="btn ghost small" disabled={busy} onClick={() => void renew()}>
                New address
              </button>
            </div>
          </>
        )}
      </div>
    </>
  );
}
