// The licence notices of the interface's packages: a button, and the dialog it opens. The notices
// module is not part of the page's script; it is fetched on the first click and kept.
import "./licenses_dialog.css";
import { useState } from "react";
import { use_modal_dialog } from "./use_modal_dialog";

const TITLE = "Third-party licenses";

export type NoticesLoader = () => Promise<string>;

// Kept for the page's life once loaded, whichever button loaded it.
let loaded_notices: string | null = null;
const load_notices_module: NoticesLoader = () =>
  import("../../third-party-notices").then((module) => {
    loaded_notices = module.default;
    return module.default;
  });

export function LicensesDialog({
  className,
  label = TITLE,
  load = load_notices_module,
}: {
  className?: string;
  label?: string;
  load?: NoticesLoader;
}) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState<string | null>(() => (load === load_notices_module ? loaded_notices : null));

  // A module that cannot be loaded leaves the dialog closed; nothing is shown.
  const on_click = async (): Promise<void> => {
    if (text === null) {
      try {
        setText(await load());
      } catch {
        return;
      }
    }
    setOpen(true);
  };

  return (
    <>
      <button type="button" className={className} onClick={() => void on_click()}>
        {label}
      </button>
      {open && <NoticesDialog text={text} onClose={() => setOpen(false)} />}
    </>
  );
}

function NoticesDialog({ text, onClose }: { text: string | null; onClose: () => void }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: TITLE, onClose });
  return (
    <div className="lic-backdrop" {...backdropProps}>
      <div className="lic-panel" {...dialogProps}>
        <div className="lic-head">
          <span className="lic-title">{TITLE}</span>
          <button type="button" className="lic-close" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        <pre className="lic-text">{text ?? "Loading…"}</pre>
      </div>
    </div>
  );
}
