import "./signatures.css";
import { useEffect, useRef, useState } from "react";
import type { SignatureRequest } from "../../lib/api/records";
import { cancel_signature_request, get_signature_request, get_signed_document, remind_signers } from "../../lib/api/signatures";
import { open_url } from "../../lib/host/bridge";
import { error_text } from "../../lib/rest/error_text";
import type { OnNotice } from "../../lib/ui/notice";
import { use_latest_read } from "../../lib/ui/use_latest_read";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { recipient_state, status_label } from "./signature_texts";
import { format_date } from "../../lib/ui/format";

export interface SignatureRequestDialogProps {
  id: string;
  onClose: () => void;
  onChanged: () => void;
  onNotice: OnNotice;
}

export const NOT_READY_TEXT = "Not ready yet";
export const OPEN_FAILED_TEXT = "Could not open the signed PDF.";

// A failure that already carries the text to show, whatever error_text would make of it.
class Shown extends Error {}

// "Not ready yet" only when the service gave no address; a browser that would not open is said
// plainly, so a ready document is never reported as missing.
async function open_signed(id: string): Promise<void> {
  const { url } = await get_signed_document(id);
  if (!url) throw new Shown(NOT_READY_TEXT);
  await open_url(url).catch(() => {
    throw new Shown(OPEN_FAILED_TEXT);
  });
}

function subtitle(request: SignatureRequest): string {
  const label = status_label(request.status);
  if (request.completedAt) return `${label} · ${format_date(request.completedAt)}`;
  if (request.sentAt) return `${label} · sent ${format_date(request.sentAt)}`;
  return label;
}

export function SignatureRequestDialog({ id, onClose, onChanged, onNotice }: SignatureRequestDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Signature request", onClose });
  const [request, setRequest] = useState<SignatureRequest | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const latest = use_latest_read();

  const load = (): void => {
    const still_wanted = latest.begin();
    get_signature_request(id).then(
      (found) => still_wanted() && setRequest(found),
      (failure: unknown) => still_wanted() && setLoadError(error_text(failure, "Could not load.")),
    );
  };
  useEffect(load, [id]);

  const act = async (work: () => Promise<unknown>, toast: string, fallback: string): Promise<void> => {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError(null);
    try {
      await work();
      onNotice(toast);
      load();
      onChanged();
    } catch (failure) {
      setError(failure instanceof Shown ? failure.message : error_text(failure, fallback));
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  const status = request?.status;
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        {request === null ? (
          <p>{loadError ?? "Loading…"}</p>
        ) : (
          <>
            <h2>{request.title}</h2>
            <p className="sub">{subtitle(request)}</p>
            {request.message && <p className="sub">{request.message}</p>}
            {error !== null && <div className="form-err">{error}</div>}
            <div className="sig-section">Signers</div>
            <div className="sig-recipients">
              {(request.recipients ?? []).map((r) => (
                <div key={r.id} className="sig-recipient">
                  <div className="sig-who">
                    {r.name || r.email}
                    {r.name && <span>{r.email}</span>}
                  </div>
                  <span className="sig-state">{recipient_state(r)}</span>
                </div>
              ))}
            </div>
          </>
        )}
        <div className="modal-actions">
          {status === "COMPLETED" && (
            <button className="btn primary" disabled={busy} onClick={() => void act(() => open_signed(id), "Opening signed PDF…", NOT_READY_TEXT)}>
              Download signed PDF
            </button>
          )}
          {status === "SENT" && (
            <button className="btn" disabled={busy} onClick={() => void act(() => remind_signers(id), "Reminder sent.", "Could not remind")}>
              Send reminder
            </button>
          )}
          {(status === "SENT" || status === "DRAFT") && (
            <button className="btn danger-text" disabled={busy} onClick={() => void act(() => cancel_signature_request(id), "Request cancelled.", "Could not cancel")}>
              Cancel request
            </button>
          )}
          <span className="spacer" />
          <button className="btn" onClick={onClose}>
            Close
          </button>
        </div>
      </div>
    </div>
  );
}
