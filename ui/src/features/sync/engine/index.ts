// The engine as the app uses it: the host's commands, the service's REST API, local storage and
// the node map in IndexedDB.
import { list_changes } from "../../../lib/api/changes";
import { trash_file } from "../../../lib/api/trash";
import { list_versions } from "../../../lib/api/versions";
import { download_sync, path_exists, replace_sync, scan_dir, trash_local, upload_sync } from "../../../lib/host/bridge";
import { load_sync_selection } from "../../../lib/settings/sync_state";
import { create_sync_engine } from "./engine";
import { load_nodes, save_nodes } from "./node_store";
import type { SyncDeps } from "./types";

export { cloud_copy_name, sync_rel_path } from "./names";
export { read_json_key } from "./pass";
export { SYNC_DELETE_LIMIT, SYNC_PAGE_SIZE, SYNC_TEXT } from "./types";
export type { SyncFolderEntry, SyncNode, SyncSelection, SyncStatus } from "./types";
export { create_sync_engine, type SyncEngine } from "./engine";

function app_deps(): SyncDeps {
  return {
    host: { scan_dir, download_sync, upload_sync, replace_sync, trash_local, path_exists },
    cloud: { list_changes, delete_file: trash_file, current_version: async (id) => (await list_versions(id)).current },
    memory: {
      get: (key) => localStorage.getItem(key),
      set: (key, text) => localStorage.setItem(key, text),
      load_nodes,
      save_nodes,
    },
    load_selection: load_sync_selection,
    // This host keeps the sync folder on a Linux file system, where case tells names apart.
    fold_case: false,
  };
}

export const sync_engine = create_sync_engine(app_deps);
export const run_sync = sync_engine.run_sync;
export const cancel_sync = sync_engine.cancel_sync;
