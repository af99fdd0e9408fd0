// The transfer rows the host reports, the dock's flags, and uploads dropped onto the window.
import { useEffect, useRef, useState } from "react";
import { upload_paths } from "../../lib/host/bridge";
import { on_files_dropped, on_xfer_progress } from "../../lib/host/events";
import type { XferProgress } from "../../lib/host/records";
import { get_token } from "../../lib/rest/token_store";

export const FINISHED_ROW_MS = 5_000;

export interface Transfers {
  xfers: Map<string, XferProgress>;
  dockShown: boolean;
  dockMin: boolean;
  dockClosed: boolean;
  dragOver: boolean;
  set_drag_over: (over: boolean) => void;
  toggle_min: () => void;
  close_dock: () => void;
  reopen_dock: () => void;
  clear_finished: () => void;
}

export interface TransferWiring {
  folderId: string | null;
  on_upload_done: () => void;
}

export function use_transfers(): Transfers & { state: TransferState } {
  const [xfers, setXfers] = useState<Map<string, XferProgress>>(() => new Map());
  const [dockShown, setDockShown] = useState(false);
  const [dockMin, setDockMin] = useState(false);
  const [dockClosed, setDockClosed] = useState(false);
  const [removedByTimer, setRemovedByTimer] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  return {
    xfers,
    dockShown,
    dockMin,
    dockClosed,
    dragOver,
    set_drag_over: setDragOver,
    toggle_min: () => setDockMin((min) => !min),
    close_dock: () => setDockClosed(true),
    reopen_dock: () => setDockClosed(false),
    clear_finished: () => {
      setRemovedByTimer(false);
      setXfers((rows) => new Map([...rows].filter(([, row]) => row.state === "running")));
    },
    state: { setXfers, setDockShown, setDockClosed, removedByTimer, setRemovedByTimer },
  };
}

interface TransferState {
  setXfers: (update: (rows: Map<string, XferProgress>) => Map<string, XferProgress>) => void;
  setDockShown: (shown: boolean) => void;
  setDockClosed: (closed: boolean) => void;
  removedByTimer: boolean;
  setRemovedByTimer: (removed: boolean) => void;
}

// Registered once: the folder and the reload are read when an event arrives, so a change of
// folder never leaves a second drop listener behind (one drop, one upload).
export function use_transfer_events(transfers: ReturnType<typeof use_transfers>, wiring: TransferWiring): void {
  const latest = useRef(wiring);
  latest.current = wiring;
  const { setXfers, setDockShown, setDockClosed, setRemovedByTimer } = transfers.state;
  const set_drag_over = transfers.set_drag_over;
  useEffect(() => {
    let live = true;
    const stops: (() => void)[] = [];
    const keep = (stop: () => void): void => (live ? void stops.push(stop) : stop());
    on_xfer_progress((progress) => {
      setXfers((rows) => new Map(rows).set(progress.id, progress));
      setRemovedByTimer(false);
      if (progress.state === "running") {
        setDockShown(true);
        setDockClosed(false);
      }
      if (progress.state === "done" && progress.kind === "upload") latest.current.on_upload_done();
    }).then(keep, () => undefined);
    on_files_dropped((paths) => {
      const token = get_token();
      if (!token || paths.length === 0) return;
      set_drag_over(false);
      void upload_paths(token, paths, latest.current.folderId).catch(() => undefined);
    }).then(keep, () => undefined);
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);
}

// A finished row leaves once the rows have been still for 5 s; failed rows stay.
export function use_finished_rows(transfers: ReturnType<typeof use_transfers>): void {
  const { setXfers, setRemovedByTimer } = transfers.state;
  useEffect(() => {
    const timers = [...transfers.xfers.values()]
      .filter((row) => row.state === "done")
      .map((row) =>
        setTimeout(() => {
          setRemovedByTimer(true);
          setXfers((rows) => {
            const left = new Map(rows);
            left.delete(row.id);
            return left;
          });
        }, FINISHED_ROW_MS),
      );
    return () => timers.forEach(clearTimeout);
  }, [transfers.xfers]);
}

export function use_dock_hiding(transfers: ReturnType<typeof use_transfers>): void {
  const { setDockShown, removedByTimer } = transfers.state;
  useEffect(() => {
    if (transfers.xfers.size === 0 && transfers.dockShown && removedByTimer) setDockShown(false);
  }, [transfers.xfers, transfers.dockShown]);
}
