// Subscriptions to what the host reports. Handlers get the payload only; each listener resolves
// to the function that ends its subscription.
import { listen } from "../shell";
import type { BackupStatus, XferProgress } from "./records";

type Unsubscribe = () => void;

function on_payload<T>(event: string, handler: (payload: T) => void): Promise<Unsubscribe> {
  return listen<T>(event, (received) => handler(received.payload));
}

export function on_xfer_progress(handler: (progress: XferProgress) => void): Promise<Unsubscribe> {
  return on_payload("xfer-progress", handler);
}

export function on_backup_status(handler: (status: BackupStatus) => void): Promise<Unsubscribe> {
  return on_payload("backup-status", handler);
}

export function on_browser_auth_callback(handler: (url: string) => void): Promise<Unsubscribe> {
  return on_payload("browser-auth-callback", handler);
}

// The window takes file drags itself and reports them as these events: the web view never sees
// the DOM's own drag events for files from another program.
export interface WindowDragHandlers {
  over: () => void;
  leave: () => void;
  drop: (paths: string[]) => void;
}

const DRAG_EVENTS = ["lumen://drag-over", "lumen://drag-leave", "lumen://drag-drop"] as const;
type DragEvent = (typeof DRAG_EVENTS)[number];

function on_drag_event(event: DragEvent, handlers: WindowDragHandlers, payload: { paths?: string[] } | null): void {
  if (event === "lumen://drag-over") handlers.over();
  else if (event === "lumen://drag-leave") handlers.leave();
  else handlers.drop(payload?.paths ?? []);
}

// All or nothing: when one subscription fails, the ones that were made are removed again, since
// the caller gets no unsubscribe function to remove them with.
export async function on_window_drags(handlers: WindowDragHandlers): Promise<Unsubscribe> {
  const results = await Promise.allSettled(
    DRAG_EVENTS.map((event) =>
      listen<{ paths?: string[] } | null>(event, (received) => on_drag_event(event, handlers, received.payload)),
    ),
  );
  const stops = results.flatMap((result) => (result.status === "fulfilled" ? [result.value] : []));
  const failed = results.find((result): result is PromiseRejectedResult => result.status === "rejected");
  const stop_all = (): void => stops.forEach((stop) => stop());
  if (failed) {
    stop_all();
    throw failed.reason;
  }
  return stop_all;
}
