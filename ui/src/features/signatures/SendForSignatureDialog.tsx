import "./signatures.css";
import { useEffect, useState } from "react";
import type { SignatureEntitlement } from "../../lib/api/records";
import { get_signature_entitlement, send_for_signature } from "../../lib/api/signatures";
import { error_text } from "../../lib/rest/error_text";
import type { OnNotice } from "../../lib/ui/notice";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { allowance_line, is_blocked, MAX_SIGNERS, send_label, title_from_name, valid_signers, type SignerRow } from "./signature_texts";
import { shown_name } from "../../lib/ui/item_name";

export interface SendForSignatureDialogProps {
  file: { id: string; name: string };
  onClose: () => void;
  onNotice: OnNotice;
  onSent: () => void;
}

const EMPTY_ROW: SignerRow = { email: "", name: "" };

export function SendForSignatureDialog({ file, onClose, onNotice, onSent }: SendForSignatureDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Send for signature", onClose });
  const [title, setTitle] = useState(title_from_name(file.name));
  const [rows, setRows] = useState<SignerRow[]>([EMPTY_ROW]);
  const [message, setMessage] = useState("");
  const [ordered, setOrdered] = useState(false);
  const [requireOtp, setRequireOtp] = useState(false);
  const [entitlement, setEntitlement] = useState<SignatureEntitlement | null>(null);
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    get_signature_entitlement().then((found) => live && setEntitlement(found), () => undefined);
    return () => {
      live = false;
    };
  }, []);

  const signers = valid_signers(rows);
  const blocked = is_blocked(entitlement);
  const line = allowance_line(entitlement);
  const can_send = !sending && title.trim() !== "" && signers.length > 0 && !blocked;
  const set_row = (index: number, change: Partial<SignerRow>): void =>
    setRows((all) => all.map((row, i) => (i === index ? { ...row, ...change } : row)));

  const send = async (): Promise<void> => {
    setSending(true);
    setError(null);
    try {
      await send_for_signature(title.trim(), file.id, message, ordered, requireOtp, signers);
      onNotice("Sent for signature.");
      onSent();
    } catch (failure) {
      setError(error_text(failure, "Could not send the request."));
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal wide" {...dialogProps}>
        <h2>Send for signature</h2>
        <p className="sub">{shown_name(file.name)}</p>
        {error !== null && <div className="form-err">{error}</div>}
        <div className="field sig-field">
          <label htmlFor="sig-title">Title</label>
          <input id="sig-title" placeholder="What is this document?" value={title} onChange={(event) => setTitle(event.target.value)} />
        </div>
        <div className="sig-section">Signers</div>
        {rows.map((row, index) => (
          <div key={index} className="sig-row">
            <input
              className="sig-email"
              type="email"
              placeholder="Email address"
              aria-label={`Signer ${index + 1} email`}
              value={row.email}
              onChange={(event) => set_row(index, { email: event.target.value })}
            />
            <input
              className="sig-name"
              placeholder="Name (optional)"
              aria-label={`Signer ${index + 1} name`}
              value={row.name}
              onChange={(event) => set_row(index, { name: event.target.value })}
            />
            {rows.length > 1 && (
              <button className="bk-btn" title="Remove" aria-label="Remove" onClick={() => setRows((all) => all.filter((_, i) => i !== index))}>
                ✕
              </button>
            )}
          </div>
        ))}
        {rows.length < MAX_SIGNERS && (
          <button className="link-btn" onClick={() => setRows((all) => [...all, EMPTY_ROW])}>
            + Add another signer
          </button>
        )}
        <div className="field sig-field">
          <label htmlFor="sig-message">Message (optional)</label>
          <textarea id="sig-message" placeholder="A note included in the email to signers" value={message} onChange={(event) => setMessage(event.target.value)} />
        </div>
        <label className="sig-check">
          <input type="checkbox" checked={ordered} onChange={(event) => setOrdered(event.target.checked)} />
          <span>
            <b>Sign in order</b> Each signer is emailed after the previous one signs.
          </span>
        </label>
        <label className="sig-check">
          <input type="checkbox" checked={requireOtp} onChange={(event) => setRequireOtp(event.target.checked)} />
          <span>
            <b>Require email verification</b> Signers enter a code emailed to them before signing.
          </span>
        </label>
        <p className="sig-hint">A signature box is placed on page 1 per signer. For exact placement across pages, use a template or the web.</p>
        {line !== null && <p className={blocked ? "sig-allowance blocked" : "sig-allowance"}>{line}</p>}
        <div className="modal-actions">
          <button className="btn" onClick={onClose}>
            Cancel
          </button>
          <button className="btn primary" disabled={!can_send} onClick={() => void send()}>
            {send_label(signers.length, sending)}
          </button>
        </div>
      </div>
    </div>
  );
}
