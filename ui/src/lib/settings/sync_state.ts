import { persist_settings } from "./persist";

// The sync engine's working memory; dropped whenever the folder or the selection changes so
// that the next pass starts over.
const CURSOR_KEY = "lh:sync:cursor";
const NODES_KEY = "lh:sync:nodes";
const FOLDERS_KEY = "lh:sync:folders";
export const SYNC_ROOT_KEY = "lh:sync:root";
const SELECTION_KEY = "lh:sync:selection";
const QUOTA_KEY = "lh:sync:quota";

export type SyncSelection = { mode: "all" } | { mode: string; [key: string]: unknown };

export interface Quota {
  total: number;
  used: number;
}

export function get_sync_root(): string | null {
  return localStorage.getItem(SYNC_ROOT_KEY);
}

export function set_sync_root(path: string): void {
  localStorage.setItem(SYNC_ROOT_KEY, path);
  forget_sync_progress();
  persist_settings();
}

// The folder and its files stay on disk; only the interface lets go of them.
export function forget_sync_root(): void {
  localStorage.removeItem(SYNC_ROOT_KEY);
  forget_sync_progress();
  persist_settings();
}

function forget_sync_progress(): void {
  localStorage.removeItem(CURSOR_KEY);
  localStorage.removeItem(NODES_KEY);
  localStorage.removeItem(FOLDERS_KEY);
}

export function load_sync_selection(): SyncSelection {
  const text = localStorage.getItem(SELECTION_KEY);
  if (!text) return { mode: "all" };
  try {
    return JSON.parse(text) as SyncSelection;
  } catch {
    return { mode: "all" };
  }
}

// A new selection changes what the feed must deliver, so the cursor goes; the maps stay valid.
export function save_sync_selection(selection: SyncSelection): void {
  localStorage.setItem(SELECTION_KEY, JSON.stringify(selection));
  localStorage.removeItem(CURSOR_KEY);
  persist_settings();
}

export function record_quota(total: number, used: number): void {
  localStorage.setItem(QUOTA_KEY, JSON.stringify({ total, used }));
  persist_settings();
}

export function read_quota(): Quota | null {
  const text = localStorage.getItem(QUOTA_KEY);
  if (text === null) return null;
  try {
    const quota = JSON.parse(text) as Quota | null;
    return quota && typeof quota === "object" ? quota : null;
  } catch {
    return null;
  }
}
