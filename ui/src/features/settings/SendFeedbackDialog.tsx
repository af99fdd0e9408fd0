// Feedback goes to the service's contact form; the reply carries nothing to show.
import { useState } from "react";
import { send_contact_message } from "../../lib/api/account";
import { error_text } from "../../lib/rest/error_text";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { display_name, type SettingsUser } from "./SettingsDialog";

export const FEEDBACK_TOPIC = "Lumenhold Drive (desktop)";

export function SendFeedbackDialog({ user, onClose }: { user: SettingsUser; onClose: () => void }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Send feedback", onClose });
  const [message, setMessage] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);

  const send = async (): Promise<void> => {
    setBusy(true);
    setError(null);
    try {
      await send_contact_message({ name: display_name(user), email: user.email, topic: FEEDBACK_TOPIC, message: message.trim() });
      setSent(true);
    } catch (failure) {
      setError(error_text(failure, "Could not send your message. Please try again."));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal feedback" {...dialogProps}>
        <h2>Send feedback</h2>
        {sent ? (
          <>
            <p>Thanks, your message is on its way.</p>
            <p className="sub">We reply to {user.email}.</p>
            <div className="modal-actions">
              <button type="button" className="btn" onClick={onClose}>
                Done
              </button>
            </div>
          </>
        ) : (
          <>
            <p className="sub">Tell us what is working, what is not, or what you would like to see. We reply to {user.email}.</p>
            {error !== null && <div className="dialog-err">{error}</div>}
            <textarea rows={6} placeholder="Your message" aria-label="Your message" value={message} onChange={(event) => setMessage(event.target.value)} />
            <div className="modal-actions">
              <button type="button" className="btn" onClick={onClose}>
                Cancel
              </button>
              <button type="button" className="btn" disabled={busy || message.trim() === ""} onClick={() => void send()}>
                {busy ? "Sending…" : "Send"}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}
