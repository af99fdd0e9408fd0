import "./dialogs.css";
import { useLayoutEffect, useRef, useState } from "react";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";

export interface NamePromptDialogProps {
  title: string;
  confirmLabel: string;
  initial: string;
  onConfirm: (name: string) => void;
  onClose: () => void;
}

export const NAME_MAX = 255;

export function NamePromptDialog({ title, confirmLabel, initial, onConfirm, onClose }: NamePromptDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: title, onClose });
  const [text, setText] = useState(initial);
  const field = useRef<HTMLInputElement>(null);
  const trimmed = text.trim();
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const confirm = (): void => {
    if (trimmed !== "") onConfirm(trimmed);
  };
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>{title}</h2>
        <div className="field" style={{ marginTop: 12 }}>
          <input
            ref={field}
            aria-label="Name"
            placeholder="Name"
            maxLength={NAME_MAX}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key !== "Enter") return;
              // Confirming hands focus back to the button that opened the dialog; left to its
              // default, the same Enter would then press that button and open the dialog again.
              event.preventDefault();
              confirm();
            }}
          />
        </div>
        <div className="modal-actions">
          <button className="btn ghost" onClick={onClose}>
            Cancel
          </button>
          <button className="btn primary" disabled={trimmed === ""} onClick={confirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
