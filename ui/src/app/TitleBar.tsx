import tile from "../assets/128x128.png";
import { window_close, window_minimize, window_toggle_maximize } from "../lib/host/bridge";

const ignore = (): void => undefined;

export function TitleBar() {
  return (
    <header className="titlebar" data-lumen-drag-region>
      <img className="brand-tile" src={tile} width={22} height={22} alt="" data-lumen-drag-region />
      <span className="brand" data-lumen-drag-region>
        Lumenhold Drive
      </span>
      <span className="spacer" data-lumen-drag-region />
      <button className="winbtn" title="Minimize" aria-label="Minimize" onClick={() => void window_minimize().catch(ignore)}>
        <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M5 12h14" />
        </svg>
      </button>
      <button className="winbtn" title="Maximize" aria-label="Maximize" onClick={() => void window_toggle_maximize().catch(ignore)}>
        <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <rect x="5" y="5" width="14" height="14" />
        </svg>
      </button>
      <button className="winbtn close" title="Close" aria-label="Close" onClick={() => void window_close().catch(ignore)}>
        <svg width="15" height="15" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
          <path d="M6 6l12 12M18 6L6 18" />
        </svg>
      </button>
    </header>
  );
}
