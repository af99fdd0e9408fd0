// What one pass holds while it runs, and the small questions every step asks of it.
import type { Fetched } from "./fetched_versions";
import { is_part_file, listed_path, path_key } from "./names";
import type { DriveChange, FolderMap, LocalFile, LocalStamp, NodeMap, SyncDeps, SyncIntent, SyncNode, SyncSelection, SyncStatus } from "./types";

export interface LocalEntry extends LocalStamp {
  rel: string;
  absPath: string;
}

export class PassStopped extends Error {}

export interface Pass {
  deps: SyncDeps;
  token: string;
  root: string;
  report: (status: SyncStatus) => void;
  stop_requested: () => boolean;
  selection: SyncSelection;
  folders: FolderMap;
  // Keyed by path_key of the relative path. Saved only once it was loaded, so that a failed
  // load never overwrites the stored map with an empty one.
  nodes: NodeMap;
  nodes_loaded: boolean;
  // Whether the map differs from the one last saved: a pass with nothing to do writes nothing.
  nodes_changed: boolean;
  // The intents of acts under way or left by an earlier pass, by intent_id (see journal.ts).
  intents: Map<string, SyncIntent>;
  intents_loaded: boolean;
  intents_changed: boolean;
  // An intent cleared since the last write waits for the node map holding its outcome to be saved.
  outcomes_unsaved: boolean;
  // What the pass says at its end beside its outcome: acts it did not make, looks it still owes.
  // Deletions made here that were not sent: the cloud file's version was not known (it came down
  // again), or it was saved elsewhere since (it comes down with the next pass). Relative paths.
  kept_unknown: string[];
  kept_changed: string[];
  // Cloud files this pass moved to the cloud's Trash for deletions made here.
  sent_to_trash: number;
  // Looks owed (by earlier passes, or by sends of this one whose answer was lost) that failed in
  // this pass: counted among failed_sends, and not said again as owed.
  looks_failed: number;
  local: Map<string, LocalEntry>;
  // Live cloud files of this feed by id, with the local path each belongs at.
  live: Map<string, DriveChange>;
  // The path key each live cloud file of this feed belongs at.
  live_keys: Map<string, string>;
  targets: Map<string, { key: string; rel: string }>;
  // Paths that must not be pushed to the cloud in this pass: their cloud version could not be kept.
  held: Set<string>;
  // Cloud files that came down as a copy beside something the listing did not show, by the key of
  // their own path: the copy's key and path, and the change.
  stand_ins: Map<string, { copy_key: string; copy_path: string; change: DriveChange }>;
  // Downloads of any kind, cloud copies included.
  fetched: number;
  // The downloads whose nodes record the feed's version, to be checked against later changes.
  fetches: Fetched[];
  // The relative paths of cloud files that could not come down, in the order they failed.
  failed_downloads: string[];
  // The cloud files of which no version is known to this pass (a download of theirs failed, or an
  // owed look at their versions), so nothing of this pass acts on them in the cloud.
  unfetched: Set<string>;
  // Files deleted in the cloud that could not be removed here. Like failed downloads, they keep the
  // cursor where it was, so the next pass sees their deletion again.
  failed_removals: string[];
  // Uploads, replacements and cloud deletions that failed.
  failed_sends: number;
  // Network failures since the last call that got through.
  offline_in_a_row: number;
  bad_names: number;
  // Relative paths, as listed and in listing order, of local files whose names the cloud cannot take.
  local_bad_names: Set<string>;
  removed: number;
  // Cloud copies left beside a local file in this pass: the copy's path, and the relative path of
  // the file it stands beside. A copy the pass removes again (a probe, equal bytes) leaves it.
  copies: Map<string, string>;
}

export function key_of(pass: Pass, rel: string): string {
  return path_key(rel, pass.deps.fold_case);
}

export function checkpoint(pass: Pass): void {
  if (pass.stop_requested()) throw new PassStopped();
}

// A stamp kept without a part (an older record, or a host that does not give it) compares without it.
function differs<T>(kept: T | undefined, now: T | undefined): boolean {
  return kept !== undefined && now !== undefined && kept !== now;
}

export function stamps_differ(local: LocalStamp, kept: Omit<LocalStamp, "mtimeNs"> & { mtimeNs?: number }): boolean {
  if (local.size !== kept.size || local.mtime !== kept.mtime) return true;
  return differs(kept.mtimeNs, local.mtimeNs) || differs(kept.ctime, local.ctime) || differs(kept.ctimeNs, local.ctimeNs) || differs(kept.ino, local.ino);
}

export function local_changed(local: LocalStamp, node: SyncNode): boolean {
  return stamps_differ(local, node);
}

export function stamp_of(file: LocalStamp): LocalStamp {
  const stamp: LocalStamp = { size: file.size, mtime: file.mtime, mtimeNs: file.mtimeNs };
  if (file.ctime !== undefined) stamp.ctime = file.ctime;
  if (file.ctimeNs !== undefined) stamp.ctimeNs = file.ctimeNs;
  if (file.ino !== undefined) stamp.ino = file.ino;
  return stamp;
}

// A check still owed on the cloud file (checkFrom) stays with a new record of the same file,
// unless the new record names its own (undefined once the check is done).
export function set_node(pass: Pass, key: string, node: SyncNode): void {
  const before = pass.nodes.get(key);
  const owed = "checkFrom" in node ? node.checkFrom : before?.remoteId === node.remoteId ? before.checkFrom : undefined;
  const { checkFrom: _, uploaded, ...record } = node;
  const kept: SyncNode = uploaded ? { ...record, uploaded } : record;
  pass.nodes.set(key, owed === undefined ? kept : { ...kept, checkFrom: owed });
  pass.nodes_changed = true;
}

export function forget_node(pass: Pass, key: string): void {
  if (pass.nodes.delete(key)) pass.nodes_changed = true;
}

// For a node changed in place.
export function node_changed(pass: Pass): void {
  pass.nodes_changed = true;
}

// The listing as a map. Partial downloads are left out, and so are names the cloud cannot take
// (or paths that would not lie inside the folder), which are noted to be said at the end.
export function add_listing(pass: Pass, files: LocalFile[]): void {
  for (const file of files) {
    if (is_part_file(file.relPath)) continue;
    const absPath = listed_path(pass.root, file);
    if (absPath === null) pass.local_bad_names.add(file.relPath);
    else pass.local.set(key_of(pass, file.relPath), { rel: file.relPath, absPath, ...stamp_of(file) });
  }
}

// The keys of the nodes that record each cloud id.
export function keys_by_id(nodes: NodeMap): Map<string, string[]> {
  const keys = new Map<string, string[]>();
  for (const [key, node] of nodes) {
    if (!node.remoteId) continue;
    const list = keys.get(node.remoteId);
    if (list) list.push(key);
    else keys.set(node.remoteId, [key]);
  }
  return keys;
}

export async function save_nodes(pass: Pass): Promise<void> {
  if (!pass.nodes_loaded || !pass.nodes_changed) return;
  await pass.deps.memory.save_nodes(pass.nodes);
  pass.nodes_changed = false;
}
