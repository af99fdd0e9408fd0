// The updater and process plugins as the interface calls them, and the check and install that
// both the update banner and the About card use.
//
// The host keeps the update its last check found and knows it by `rid`; download and install
// name that id, so the page can never hand the updater an address, a signature or a version of
// its own. Progress travels as events on a name made for the one call (its channel).
import { invoke, listen } from "../shell";

export interface Update {
  available: boolean;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
  rid: number;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export type DownloadEventHandler = (event: DownloadEvent) => void;

// The updater's answer: the update record, or null when nothing newer is offered.
export function check(): Promise<Update | null> {
  return invoke<Update | null>("plugin:updater|check", {}).then((update) => update ?? null);
}

let next_channel = 1;

// Runs one updater call whose progress arrives on a channel of its own; the listener goes when
// the call settles either way.
async function with_channel(
  cmd: string,
  update: Update,
  on_event: DownloadEventHandler | undefined,
): Promise<void> {
  const channel = `updater://progress/${Date.now().toString(36)}-${next_channel++}`;
  const stop = await listen<DownloadEvent>(channel, (received) => on_event?.(received.payload));
  try {
    await invoke<null>(cmd, { rid: update.rid, onEvent: channel, headers: {} });
  } finally {
    stop();
  }
}

// Downloads and verifies the update; install() then puts it in place.
export function download(update: Update, on_event?: DownloadEventHandler): Promise<void> {
  return with_channel("plugin:updater|download", update, on_event);
}

// Installs the update that download() fetched and verified.
export function install(update: Update): Promise<void> {
  return invoke<null>("plugin:updater|install", { rid: update.rid }).then(() => undefined);
}

// Downloads, verifies and installs; resolves once the new program file is in place.
export function download_and_install(update: Update, on_event?: DownloadEventHandler): Promise<void> {
  return with_channel("plugin:updater|download_and_install", update, on_event);
}

// Starts the program again; the page goes with it.
export function restart(): Promise<void> {
  return invoke<null>("plugin:process|restart", {}).then(() => undefined);
}

// Never throws: a failed check counts as no update.
export async function check_for_update(): Promise<Update | null> {
  try {
    const update = await check();
    return update && update.available ? update : null;
  } catch {
    return null;
  }
}

// Completes only when the install returns; then the program restarts. Progress is the share of
// the announced size received so far, never above 1; without a size it moves only at the end.
export async function install_update(update: Update, on_progress?: (fraction: number) => void): Promise<void> {
  let total = 0;
  let done = 0;
  await download_and_install(update, (event) => {
    if (event.event === "Started") {
      total = event.data.contentLength ?? 0;
    } else if (event.event === "Progress") {
      done += event.data.chunkLength;
      if (on_progress && total > 0) on_progress(Math.min(1, done / total));
    } else if (event.event === "Finished") {
      on_progress?.(1);
    }
  });
  await restart();
}
