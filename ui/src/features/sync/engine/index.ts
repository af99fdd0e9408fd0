// The engine as the app uses it: the host's commands, the service's REST API, local storage and
// the node map in IndexedDB.
import { call, DELETE, type Reader } from "../../../lib/api/call";
import { expect_ok_or_fixed_error, read_json_within } from "../../../lib/api/readers";
import { api_path } from "../../../lib/api/request_forms";
import type { ChangesPage, FileVersionList } from "../../../lib/api/records";
import {
  download_sync,
  move_sync_folder,
  path_exists,
  remove_empty_folder,
  remove_file,
  replace_sync,
  same_content,
  scan_dir,
  trash_local,
  upload_sync,
} from "../../../lib/host/bridge";
import { load_sync_selection } from "../../../lib/settings/sync_state";
import { create_sync_engine } from "./engine";
import { load_intents, load_nodes, save_intents, save_nodes } from "./node_store";
import { CLOUD_GONE, SYNC_PAGE_MAX_BYTES, SYNC_VERSIONS_MAX_BYTES, SyncSignedOut, type SyncDeps } from "./types";

// A 401 ends the pass and signs the shell out, instead of failing every file of it one by one.
function signed_in<T>(reader: Reader<T>): Reader<T> {
  return (response, fixed) => {
    if (response.status === 401) throw new SyncSignedOut();
    return reader(response, fixed);
  };
}

// A 404 is the file gone from the cloud (deleted, or in its Trash): an answer, unlike a failed call.
function found<T>(reader: Reader<T>): Reader<T> {
  return (response, fixed) => {
    if (response.status === 404) throw CLOUD_GONE;
    return reader(response, fixed);
  };
}

function file_versions(id: string): Promise<FileVersionList> {
  const read = signed_in(found(read_json_within<FileVersionList>(SYNC_VERSIONS_MAX_BYTES)));
  return call(api_path(["storage", "files", id, "versions"]), undefined, read, "Could not load version history.");
}

function list_changes(since: string | null, limit: number): Promise<ChangesPage> {
  const path = api_path(["storage", "changes"], { since, limit });
  return call(path, undefined, signed_in(read_json_within<ChangesPage>(SYNC_PAGE_MAX_BYTES)), "Could not load changes.");
}

function delete_file(id: string): Promise<void> {
  return call(api_path(["storage", "files", id]), DELETE, signed_in(found(expect_ok_or_fixed_error)), "Could not delete.");
}

export { cloud_copy_name, sync_rel_path } from "./names";
export { read_json_key } from "./pass";
export { SYNC_DELETE_LIMIT, SYNC_PAGE_SIZE, SYNC_TEXT } from "./types";
export type { SyncFolderEntry, SyncNode, SyncSelection, SyncStatus } from "./types";
export { create_sync_engine, type SyncEngine } from "./engine";

function app_deps(): SyncDeps {
  return {
    host: { scan_dir, download_sync, upload_sync, replace_sync, trash_local, path_exists, same_content, remove_file, remove_empty_folder, move_sync_folder },
    cloud: { list_changes, delete_file, file_versions },
    memory: {
      get: (key) => localStorage.getItem(key),
      set: (key, text) => localStorage.setItem(key, text),
      load_nodes,
      save_nodes,
      load_intents,
      save_intents,
    },
    load_selection: load_sync_selection,
    // This host keeps the sync folder on a Linux file system, where case tells names apart.
    fold_case: false,
  };
}

export const sync_engine = create_sync_engine(app_deps);
export const run_sync = sync_engine.run_sync;
export const cancel_sync = sync_engine.cancel_sync;
