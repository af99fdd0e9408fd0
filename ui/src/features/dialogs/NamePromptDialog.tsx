import "./dialogs.css";
import { useState } from "react";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { use_selected_field } from "../../lib/ui/use_selected_field";

export interface NamePromptDialogProps {
  title: string;
  confirmLabel: string;
  initial: string;
  // The end of the text selected at first; all of it when absent.
  selectEnd?: number;
  onConfirm: (name: string) => void;
  onClose: () => void;
}

export const NAME_MAX = 255;
export const NAME_TOO_LONG_TEXT = "This name is too long.";

export const NAME_CHARACTERS_TEXT = 'A name cannot contain "/" or control characters.';
export const NAME_DOTS_TEXT = 'A name cannot be "." or "..".';

// The service counts a name's UTF-8 bytes, not its characters: 200 × "é" is 400 bytes.
export function name_fits(name: string): boolean {
  return new TextEncoder().encode(name).length <= NAME_MAX;
}

// eslint-disable-next-line no-control-regex
const REFUSED_CHARACTERS = /[/\u0000-\u001f\u007f]/;

// What the service would refuse in a trimmed name, said before anything is sent; null when the
// name can be used. An empty name only keeps the button disabled.
export function name_problem(name: string): string | null {
  if (!name_fits(name)) return NAME_TOO_LONG_TEXT;
  if (REFUSED_CHARACTERS.test(name)) return NAME_CHARACTERS_TEXT;
  if (name === "." || name === "..") return NAME_DOTS_TEXT;
  return null;
}

export function NamePromptDialog({ title, confirmLabel, initial, selectEnd, onConfirm, onClose }: NamePromptDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: title, onClose });
  const [text, setText] = useState(initial);
  const field = use_selected_field(selectEnd);
  const trimmed = text.trim();
  const problem = name_problem(trimmed);
  const can_confirm = trimmed !== "" && problem === null;
  const confirm = (): void => {
    if (can_confirm) onConfirm(trimmed);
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
            aria-invalid={problem !== null}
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
        {problem !== null && <div className="form-err">{problem}</div>}
        <div className="modal-actions">
          <button className="btn ghost" onClick={onClose}>
            Cancel
          </button>
          <button className="btn primary" disabled={!can_confirm} onClick={confirm}>
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
