// The transfer rows the host reports, the dock's flags, and the three ways of starting uploads.
import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { on_window_drags, on_xfer_progress } from "../../lib/host/events";
import { on_lost_transfer } from "../../lib/host/lost_transfers";
import type { XferProgress } from "../../lib/host/records";
import type { OnNotice } from "../../lib/ui/notice";
import {
  FINISHED_ROW_MS,
  INITIAL_TRANSFERS,
  has_finished_rows,
  reduce_transfers,
  type TransferAction,
  type TransferState,
} from "./transfer_rows";
import { start_upload, upload_from_picker, upload_from_scanner } from "./uploads";

export { FINISHED_ROW_MS };

// An upload of many files reports every one of them. Events that arrive within this time of the
// last applied batch wait and go in together, so a flood costs a few renders a second, not one
// per event; an event after a quiet spell is applied at once.
export const EVENT_BATCH_MS = 100;

export interface Transfers {
  // Progress changes the rows many times a second; they live outside the shell's state, so only
  // the views that show them render again (use_transfer_view), not the whole window.
  store: TransferStore;
  dragOver: boolean;
  set_drag_over: (over: boolean) => void;
  toggle_min: () => void;
  close_dock: () => void;
  reopen_dock: () => void;
  clear_finished: () => void;
  upload_from_picker: (folderId: string | null) => void;
  upload_from_scanner: (folderId: string | null, notice: OnNotice) => void;
  dispatch: (action: TransferAction) => void;
  batch: EventBatch;
}

export interface TransferStore {
  get: () => TransferState;
  dispatch: (action: TransferAction) => void;
  subscribe: (listener: () => void) => () => void;
}

interface EventBatch {
  queue: XferProgress[];
  timer: ReturnType<typeof setTimeout> | null;
  last: number;
}

export interface TransferWiring {
  folderId: string | null;
  on_upload_done: () => void;
}

function create_transfer_store(): TransferStore {
  let state = INITIAL_TRANSFERS;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    dispatch: (action) => {
      const next = reduce_transfers(state, action);
      if (next === state) return;
      state = next;
      listeners.forEach((listener) => listener());
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

export function use_transfers(): Transfers {
  const store = useRef<TransferStore | null>(null);
  store.current ??= create_transfer_store();
  const { dispatch } = store.current;
  const [dragOver, setDragOver] = useState(false);
  const batch = useRef<EventBatch>({ queue: [], timer: null, last: -Infinity }).current;
  return {
    store: store.current,
    dragOver,
    set_drag_over: setDragOver,
    toggle_min: () => dispatch({ type: "toggle_min" }),
    close_dock: () => dispatch({ type: "close" }),
    reopen_dock: () => dispatch({ type: "reopen" }),
    clear_finished: () => dispatch({ type: "clear_finished" }),
    upload_from_picker: (folderId) => void upload_from_picker(folderId),
    upload_from_scanner: (folderId, notice) => void upload_from_scanner(folderId, notice),
    dispatch,
    batch,
  };
}

// The rows and flags for a view that shows them; it renders again whenever they change.
export function use_transfer_view(transfers: Transfers): { state: TransferState; xfers: XferProgress[] } {
  const { store } = transfers;
  const state = useSyncExternalStore(store.subscribe, store.get);
  const xfers = useMemo(() => [...state.rows.values()], [state.rows]);
  return { state, xfers };
}

function flush(transfers: Transfers, on_upload_done: () => void): void {
  const { batch, dispatch, store } = transfers;
  if (batch.timer !== null) clearTimeout(batch.timer);
  batch.timer = null;
  batch.last = Date.now();
  const events = batch.queue.splice(0);
  if (events.length === 0) return;
  // The last account's uploads ending say nothing about this account's list.
  const { gone } = store.get();
  dispatch({ type: "progress", events });
  // One quiet reload per batch: a thousand finished uploads reload the list a few times a second
  // at most.
  if (events.some((event) => event.state === "done" && event.kind === "upload" && !gone.has(event.id))) on_upload_done();
}

// Registered once: the folder and the reload are read when an event arrives, so a change of
// folder never leaves a second drop listener behind (one drop, one upload).
export function use_transfer_events(transfers: Transfers, wiring: TransferWiring): void {
  const latest = useRef({ transfers, wiring });
  latest.current = { transfers, wiring };
  useEffect(() => {
    let live = true;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void): void => (live ? void stops.push(stop) : stop());
    const { batch } = latest.current.transfers;
    const apply = (): void => flush(latest.current.transfers, () => latest.current.wiring.on_upload_done());
    on_xfer_progress((progress) => {
      batch.queue.push(progress);
      if (batch.timer !== null) return;
      const wait = batch.last + EVENT_BATCH_MS - Date.now();
      if (wait <= 0) apply();
      else batch.timer = setTimeout(apply, wait);
    }).then(keep, () => undefined);
    // The overlay follows the host's drag: shown while files are over the window, hidden when
    // they leave it or a drop starts its upload.
    const set_over = (over: boolean): void => latest.current.transfers.set_drag_over(over);
    on_window_drags({
      over: () => set_over(true),
      leave: () => set_over(false),
      drop: (paths) => {
        if (start_upload(paths, latest.current.wiring.folderId)) set_over(false);
      },
    }).then(keep, () => undefined);
    // Waiting events go first, so a lost transfer's row is there to be ended.
    stops.push(
      on_lost_transfer((id) => {
        apply();
        latest.current.transfers.dispatch({ type: "lost", id });
      }),
    );
    return () => {
      live = false;
      stops.forEach((stop) => stop());
      if (batch.timer !== null) clearTimeout(batch.timer);
      batch.timer = null;
      batch.queue.splice(0);
    };
  }, []);
}

// The rows are the account's: another account, or none, starts with an empty dock. The first
// account of the session is the start-up sign-in finding whose token it is: the rows already
// there are its own.
export function use_transfers_account(transfers: Transfers, account: string | null): void {
  const owner = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    if (owner.current === undefined && account === null) return;
    const previous = owner.current;
    owner.current = account;
    if (previous === undefined || previous === account) return;
    const { batch, dispatch } = transfers;
    if (batch.timer !== null) clearTimeout(batch.timer);
    batch.timer = null;
    dispatch({ type: "switch_account", waiting: batch.queue.splice(0) });
  }, [account]);
}

// One timer for all finished rows: every change of the rows restarts it, and when the rows have
// been still for 5 s every finished row leaves at once. Failed rows stay.
export function use_finished_rows(transfers: Transfers): void {
  const { store, batch } = transfers;
  useEffect(() => {
    let rows = store.get().rows;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const restart = (): void => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      if (!has_finished_rows(store.get())) return;
      timer = setTimeout(() => {
        // Events still waiting for their batch are a change: they go in and the wait starts again.
        if (batch.queue.length > 0 || batch.timer !== null) return;
        store.dispatch({ type: "sweep" });
      }, FINISHED_ROW_MS);
    };
    const stop = store.subscribe(() => {
      if (store.get().rows === rows) return;
      rows = store.get().rows;
      restart();
    });
    restart();
    return () => {
      stop();
      if (timer !== null) clearTimeout(timer);
    };
  }, [store]);
}
