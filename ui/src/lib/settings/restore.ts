import { config_get, existing_sync_dir, path_exists } from "../host/bridge";
import { PERSISTED_SETTING_KEYS, persist_settings } from "./persist";
import { SYNC_ROOT_KEY, forget_sync_root, get_sync_root, has_sync_selection } from "./sync_state";

// Copies what client.json holds into local storage without overwriting anything already there:
// the page's own storage is always the newer of the two.
async function copy_missing_from_file(): Promise<void> {
  try {
    const saved: unknown = JSON.parse(await config_get());
    if (saved === null || typeof saved !== "object" || Array.isArray(saved)) return;
    const values = saved as Record<string, unknown>;
    for (const key of PERSISTED_SETTING_KEYS) {
      const value = values[key];
      if (value === undefined || value === null || localStorage.getItem(key) !== null) continue;
      localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
    }
  } catch {
    // nothing restorable; the checks below still run
  }
}

export async function restore_settings(): Promise<void> {
  await copy_missing_from_file();
  const root = get_sync_root();
  if (root !== null) {
    if (!(await path_exists(root))) {
      forget_sync_root();
      persist_settings();
    }
    return;
  }
  if (has_sync_selection()) return;
  const found = await existing_sync_dir();
  if (found !== null) {
    localStorage.setItem(SYNC_ROOT_KEY, found);
    persist_settings();
  }
}
