// Deleting the account asks for the password, sent exactly as typed. Whatever a successful reply
// holds (even nothing at all), the account is gone and the user is signed out.
import { useState } from "react";
import { delete_account } from "../../lib/api/account";
import { error_text } from "../../lib/rest/error_text";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";

export function DeleteAccountDialog({ onClose, onDeleted }: { onClose: () => void; onDeleted: () => void }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Delete account", onClose });
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const remove = async (): Promise<void> => {
    setBusy(true);
    setError(null);
    try {
      await delete_account(password);
    } catch (failure) {
      setError(error_text(failure, "Could not delete your account."));
      setBusy(false);
      return;
    }
    onDeleted();
  };

  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal delete-account" {...dialogProps}>
        <h2>Delete account</h2>
        <p className="sub">
          This deactivates your account and queues it for permanent erasure. You will be signed out on every device. Enter your password to confirm.
        </p>
        {error !== null && <div className="dialog-err">{error}</div>}
        <input type="password" placeholder="Your password" aria-label="Your password" autoComplete="current-password" value={password} onChange={(event) => setPassword(event.target.value)} />
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="btn danger-fill" disabled={busy || password === ""} onClick={() => void remove()}>
            {busy ? "Deleting…" : "Delete my account"}
          </button>
        </div>
      </div>
    </div>
  );
}
