// One page per case, chosen by the query: ?case=app|dialogs|icons|listing. The theme is tested on
// the interface's real bundle instead, with its own style sheets.
import { StrictMode, useEffect, useState, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { browse } from "../../../src/lib/api/files";
import type { FolderListing } from "../../../src/lib/api/records";
import { error_text } from "../../../src/lib/rest/error_text";
import { set_pace_figures, type PaceFigures } from "../../../src/lib/rest/request_pace";
import { init_token_store } from "../../../src/lib/rest/token_store";
import { apply_theme } from "../../../src/lib/settings/theme";
import { ICON_NAMES, Icon } from "../../../src/lib/ui/icons";
import { use_modal_dialog } from "../../../src/lib/ui/use_modal_dialog";
import { install_test_host } from "./test_host";
import { AppShell } from "../../../src/app/AppShell";
import { ErrorBoundary } from "../../../src/app/ErrorBoundary";
// The window's page-wide rules, so the frame fills the view as it does there and lists scroll
// inside their own area.
import "../../../src/styles.css";

function Dialog({ label, onClose, children }: { label: string; onClose: () => void; children: ReactNode }) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label, onClose });
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>{label}</h2>
        {children}
      </div>
    </div>
  );
}

function DialogsCase() {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button id="open-outer" onClick={() => setOuter(true)}>
        Settings
      </button>
      {outer && (
        <Dialog label="Settings" onClose={() => setOuter(false)}>
          <div className="field">
            <label htmlFor="name">Name</label>
            <input id="name" />
          </div>
          <div className="modal-actions">
            <button id="open-inner" onClick={() => setInner(true)}>
              Delete account
            </button>
            <button id="outer-done" onClick={() => setOuter(false)}>
              Done
            </button>
          </div>
          {inner && (
            <Dialog label="Delete account" onClose={() => setInner(false)}>
              <div className="modal-actions">
                <button id="inner-cancel" onClick={() => setInner(false)}>
                  Cancel
                </button>
                <button id="inner-ok">Delete</button>
              </div>
            </Dialog>
          )}
        </Dialog>
      )}
    </>
  );
}

function IconsCase() {
  return (
    <div id="icons" style={{ color: "rgb(200, 0, 0)" }}>
      {ICON_NAMES.map((name) => (
        <Icon key={name} name={name} size={24} />
      ))}
    </div>
  );
}

type Listing = { state: "loading" } | { state: "ok"; listing: FolderListing } | { state: "failed"; text: string };

function ListingCase() {
  const [result, setResult] = useState<Listing>({ state: "loading" });
  useEffect(() => {
    init_token_store()
      .then(() => browse())
      .then(
        (listing) => setResult({ state: "ok", listing }),
        (error: unknown) => setResult({ state: "failed", text: error_text(error, "Could not browse.") }),
      );
  }, []);
  if (result.state === "loading") return <p>…</p>;
  if (result.state === "failed") return <p id="failure">{result.text}</p>;
  return (
    <ul id="listing">
      {result.listing.folders.map((folder) => (
        <li key={folder.id} className="folder">
          {folder.name}
        </li>
      ))}
      {result.listing.files.map((file) => (
        <li key={file.id} className="file">
          {file.name}
        </li>
      ))}
    </ul>
  );
}

// Throws once when the test asks, so the error screen and its "Try again" can be reached.
function RenderFault() {
  const [fault, setFault] = useState(false);
  useEffect(() => {
    const on_fault = () => setFault(true);
    window.addEventListener("lumen-test-render-fault", on_fault);
    return () => window.removeEventListener("lumen-test-render-fault", on_fault);
  }, []);
  if (fault) throw new Error("test render fault");
  return null;
}

function AppCase() {
  return (
    <ErrorBoundary>
      <RenderFault />
      <AppShell />
    </ErrorBoundary>
  );
}

const CASES: Record<string, () => ReactNode> = {
  app: () => <AppCase />,
  dialogs: () => <DialogsCase />,
  icons: () => <IconsCase />,
  listing: () => <ListingCase />,
};

declare global {
  interface Window {
    // A test that stalls the service shortens the request's pace, so it need not sit out the real one.
    __paceFigures?: Partial<PaceFigures>;
  }
}

if (window.__paceFigures !== undefined) set_pace_figures(window.__paceFigures);
install_test_host();
apply_theme();
const chosen = new URLSearchParams(location.search).get("case") ?? "";
createRoot(document.getElementById("root")!).render(<StrictMode>{CASES[chosen]?.() ?? <p>unknown case</p>}</StrictMode>);
