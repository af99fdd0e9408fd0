import "./transfers.css";
import { useState } from "react";
import type { XferProgress } from "../../lib/host/records";
import { Icon } from "../../lib/ui/icons";
import { dock_view, progress_label, type TransferState } from "./transfer_rows";
import { use_transfer_view, type Transfers } from "./use_transfers";
import { shown_name } from "../../lib/ui/item_name";

// Every row has the same height, so the body can draw only the rows in view: a backup run of
// thousands of files would otherwise put thousands of rows into the page.
export const ROW_PX = 44;
export const BODY_MAX_PX = 240;
const OVERSCAN = 4;

export interface TransfersDockProps {
  xfers: XferProgress[];
  running: number;
  // Work under way that has no active row (a sync pass between two files), as its own page says it.
  activity?: string | null;
  min: boolean;
  onToggle: () => void;
  onClear: () => void;
  onClose: () => void;
}

function Row({ row, top }: { row: XferProgress; top: number }) {
  return (
    <div className={`xfer ${row.state}`} role="listitem" style={{ top }}>
      <span className="xfer-kind">
        <Icon name={row.kind === "download" ? "download" : "upload"} size={15} />
      </span>
      <div className="xfer-main">
        <div className="xfer-name" title={shown_name(row.name)}>
          {shown_name(row.name)}
        </div>
        {row.state === "running" && (
          <div className={row.total > 0 ? "xfer-bar" : "xfer-bar indeterminate"}>
            <span style={row.total > 0 ? { width: `${Math.min(100, (row.done / row.total) * 100)}%` } : undefined} />
          </div>
        )}
      </div>
      <span className="xfer-end">
        {row.state === "running" ? progress_label(row) : row.state === "done" ? "✓" : <span className="xfer-failed">Failed</span>}
      </span>
    </div>
  );
}

function Rows({ xfers }: { xfers: XferProgress[] }) {
  const [scrollTop, setScrollTop] = useState(0);
  if (xfers.length === 0) return <div className="xfer-empty">No transfers.</div>;
  const first = Math.max(0, Math.floor(scrollTop / ROW_PX) - OVERSCAN);
  const last = Math.min(xfers.length, Math.ceil((scrollTop + BODY_MAX_PX) / ROW_PX) + OVERSCAN);
  return (
    <div className="dock-body" onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}>
      <div className="dock-rows" role="list" style={{ height: xfers.length * ROW_PX }}>
        {xfers.slice(first, last).map((row, index) => (
          <Row key={row.id} row={row} top={(first + index) * ROW_PX} />
        ))}
      </div>
    </div>
  );
}

// "Done" only once nothing is under way, rows or not. A sync pass's own line stays while the pass
// runs: its files come and go as rows one after another, and switching to "1 active" for each
// of them made the line flicker.
function dock_status(running: number, activity: string | null | undefined, done: string): string {
  if (activity) return activity;
  if (running > 0) return `${running} active`;
  return done;
}

export function TransfersDock({ xfers, running, activity, min, onToggle, onClear, onClose }: TransfersDockProps) {
  const finished = xfers.length > running;
  return (
    <section className="dock" aria-label="Transfers">
      <div className="dock-head">
        <span className="dock-title">Transfers</span>
        <span className="dock-status">{dock_status(running, activity, "Done")}</span>
        <span className="spacer" />
        {finished && (
          <button className="dock-clear" title="Remove finished transfers (keeps active ones)" onClick={onClear}>
            Clear finished
          </button>
        )}
        <button className="dock-btn" title={min ? "Expand" : "Minimize"} aria-label={min ? "Expand" : "Minimize"} onClick={onToggle}>
          <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
            {min ? <path d="M6 15l6-6 6 6" /> : <path d="M5 12h14" />}
          </svg>
        </button>
        <button className="dock-btn" title="Close" aria-label="Close" onClick={onClose}>
          <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
            <path d="M6 6l12 12M18 6L6 18" />
          </svg>
        </button>
      </div>
      {!min && <Rows xfers={xfers} />}
    </section>
  );
}

// The dock, its reopen pill, or nothing, as the flags say.
export function TransfersCorner({
  state,
  xfers,
  activity,
  onToggle,
  onClear,
  onClose,
  onReopen,
}: {
  state: TransferState;
  xfers: XferProgress[];
  activity: string | null;
  onToggle: () => void;
  onClear: () => void;
  onClose: () => void;
  onReopen: () => void;
}) {
  const view = dock_view(state);
  if (view === "none") return null;
  if (view === "dock") {
    return <TransfersDock xfers={xfers} running={state.running} activity={activity} min={state.minimised} onToggle={onToggle} onClear={onClear} onClose={onClose} />;
  }
  return (
    <button className="dock-reopen" onClick={onReopen}>
      <Icon name="upload" size={15} /> Transfers · {dock_status(state.running, activity, "done")}
    </button>
  );
}

// The corner as the shell places it: it follows the rows itself, so progress renders it alone.
export function LiveTransfersCorner({ transfers, activity }: { transfers: Transfers; activity: string | null }) {
  const { state, xfers } = use_transfer_view(transfers);
  return (
    <TransfersCorner
      state={state}
      xfers={xfers}
      activity={activity}
      onToggle={transfers.toggle_min}
      onClear={transfers.clear_finished}
      onClose={transfers.close_dock}
      onReopen={transfers.reopen_dock}
    />
  );
}
