// The transfer rows and the dock's flags as one value, changed only through `reduce_transfers`.
import type { XferProgress } from "../../lib/host/records";

export const FINISHED_ROW_MS = 5_000;

export interface TransferState {
  // In order of first arrival: a Map keeps a key's place when its value is replaced.
  rows: ReadonlyMap<string, XferProgress>;
  running: number;
  shown: boolean;
  closed: boolean;
  minimised: boolean;
  removedByTimer: boolean;
  // The previous account's transfers that were under way when it went: the host may still report
  // them, and the next account must not see them. An id is let go with its transfer's end.
  gone: ReadonlySet<string>;
}

export type TransferAction =
  | { type: "progress"; events: readonly XferProgress[] }
  // The host will send nothing more for this id (see lib/host/lost_transfers).
  | { type: "lost"; id: string }
  // The finished-row timer fired.
  | { type: "sweep" }
  | { type: "clear_finished" }
  | { type: "toggle_min" }
  | { type: "close" }
  | { type: "reopen" }
  // Another account (or none) signed in; `waiting` are the events not yet applied, all the last one's.
  | { type: "switch_account"; waiting: readonly XferProgress[] };

export const INITIAL_TRANSFERS: TransferState = {
  rows: new Map(),
  running: 0,
  shown: false,
  closed: false,
  minimised: false,
  removedByTimer: false,
  gone: new Set(),
};

const is_running = (row: XferProgress | undefined): boolean => row?.state === "running";

function count_running(rows: ReadonlyMap<string, XferProgress>): number {
  let running = 0;
  for (const row of rows.values()) if (is_running(row)) running += 1;
  return running;
}

// A whole batch of events costs one copy of the rows, so a flood of events stays cheap.
function apply_progress(state: TransferState, events: readonly XferProgress[]): TransferState {
  if (events.length === 0) return state;
  const rows = new Map(state.rows);
  const gone = new Set(state.gone);
  let applied = 0;
  let { running, shown, closed } = state;
  for (const event of events) {
    if (gone.has(event.id)) {
      // Once the previous account's transfer has ended, later events of its id are a new one's.
      if (!is_running(event)) gone.delete(event.id);
      continue;
    }
    applied += 1;
    running += (is_running(event) ? 1 : 0) - (is_running(rows.get(event.id)) ? 1 : 0);
    rows.set(event.id, event);
    if (event.state === "running") {
      shown = true;
      closed = false;
    }
    // A transfer can fail before its first progress event: the failure must still be seen.
    if (event.state === "failed") shown = true;
  }
  const kept = gone.size === state.gone.size ? state.gone : gone;
  if (applied === 0) return kept === state.gone ? state : { ...state, gone: kept };
  return { ...state, rows, running, shown, closed, removedByTimer: false, gone: kept };
}

// The dock empties and hides; whatever was still running keeps reporting to nobody until it ends.
function switch_account(state: TransferState, waiting: readonly XferProgress[]): TransferState {
  const last = apply_progress(state, waiting);
  const gone = new Set(last.gone);
  for (const row of last.rows.values()) if (is_running(row)) gone.add(row.id);
  return { ...INITIAL_TRANSFERS, minimised: state.minimised, gone };
}

export function reduce_transfers(state: TransferState, action: TransferAction): TransferState {
  switch (action.type) {
    case "progress":
      return apply_progress(state, action.events);
    case "lost": {
      if (state.gone.has(action.id)) return { ...state, gone: new Set([...state.gone].filter((id) => id !== action.id)) };
      const row = state.rows.get(action.id);
      if (!row || row.state !== "running") return state;
      return apply_progress(state, [{ ...row, state: "failed", error: null }]);
    }
    case "sweep": {
      const rows = new Map([...state.rows].filter(([, row]) => row.state !== "done"));
      if (rows.size === state.rows.size) return state;
      return { ...state, rows, removedByTimer: true, shown: rows.size === 0 ? false : state.shown };
    }
    case "clear_finished": {
      const rows = new Map([...state.rows].filter(([, row]) => is_running(row)));
      return { ...state, rows, running: count_running(rows), removedByTimer: false };
    }
    case "toggle_min":
      return { ...state, minimised: !state.minimised };
    case "close":
      return { ...state, closed: true };
    case "reopen":
      return { ...state, closed: false };
    case "switch_account":
      return switch_account(state, action.waiting);
  }
}

export function has_finished_rows(state: TransferState): boolean {
  for (const row of state.rows.values()) if (row.state === "done") return true;
  return false;
}

export type DockView = "none" | "dock" | "pill";

export function dock_view(state: TransferState): DockView {
  if (!state.shown) return "none";
  return state.closed ? "pill" : "dock";
}

// What a running row shows at its right: the rounded percentage, or "…" while the size is unknown.
export function progress_label(row: XferProgress): string {
  return row.total > 0 ? `${Math.round((row.done / row.total) * 100)}%` : "…";
}
