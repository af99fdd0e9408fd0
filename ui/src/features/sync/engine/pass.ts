// One pass of the sync engine: the cloud's changes come down, this computer's changes go up.
import { beside_local_files, beside_local_folder, listed_folders } from "./beside_files";
import { kept_copies } from "./copies";
import { remove_emptied_folders } from "./emptied_folders";
import { read_feed } from "./feed";
import { settle_fetched_versions } from "./fetched_versions";
import { is_signed_out, PassOffline } from "./failures";
import { checked_rel_path } from "./names";
import { add_listing, key_of, local_changed, node_changed, PassStopped, save_nodes, type Pass } from "./pass_state";
import { send_local_changes, send_local_deletions } from "./local_steps";
import { finish_replacement_checks } from "./replacements";
import { follow_folder_moves } from "./folder_moves";
import { done_with, flush_intents, intent_id } from "./journal";
import { finish_unfinished_acts, owed_looks } from "./unfinished_acts";
import { learn_unknown_versions } from "./unknown_versions";
import { remove_stale_part_files } from "./part_files";
import { apply_cloud_changes, apply_cloud_deletions, relist_after_downloads, remove_deselected } from "./remote_steps";
import { is_selected } from "./selection";
import { error_text } from "../../../lib/rest/error_text";
import { CURSOR_KEY, FOLDERS_KEY, NAMES_KEY, NAMES_RULE, SYNC_TEXT, UNKNOWN_VERSION, type DriveChange, type FolderMap, type NodeMap, type SyncDeps, type SyncFolderEntry, type SyncStatus } from "./types";

// The parsed JSON of a stored key, or the fallback when it is absent or does not parse.
export function read_json_key<T>(key: string, fallback: T, get: (key: string) => string | null = (k) => localStorage.getItem(k)): T {
  try {
    const text = get(key);
    return text === null ? fallback : (JSON.parse(text) as T);
  } catch {
    return fallback;
  }
}

function load_folders(deps: SyncDeps): FolderMap {
  const stored = read_json_key<unknown>(FOLDERS_KEY, {}, (key) => deps.memory.get(key));
  const folders: FolderMap = new Map();
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return folders;
  for (const [id, entry] of Object.entries(stored as Record<string, SyncFolderEntry>)) {
    if (entry && typeof entry.name === "string") folders.set(id, { name: entry.name, parentId: entry.parentId ?? null });
  }
  return folders;
}

// Only where new local files go up does a name the cloud cannot take keep one from syncing.
function local_names_problem(pass: Pass): string | null {
  const { local_bad_names: names } = pass;
  if (pass.selection.mode !== "all" || names.size === 0) return null;
  return SYNC_TEXT.local_bad_names(names.size, [...names][0]!);
}

// Conflicts are no failure, but they are said, with the copies to show.
function with_copies(pass: Pass, status: SyncStatus, texts: string[]): SyncStatus {
  const { beside, copies } = kept_copies(pass);
  if (copies.length > 0) {
    texts.push(SYNC_TEXT.conflicts(beside));
    status.copies = copies;
  }
  if (texts.length > 0) status.message = texts.join(" ");
  return status;
}

// What the pass did not do, or still owes, though nothing failed: said beside its outcome.
function notes_of(pass: Pass): string[] {
  const { kept_unknown, kept_changed } = pass;
  const owed = owed_looks(pass);
  return [
    kept_unknown.length > 0 ? SYNC_TEXT.kept_unknown(kept_unknown.length, kept_unknown[0]!) : null,
    kept_changed.length > 0 ? SYNC_TEXT.kept_changed(kept_changed.length, kept_changed[0]!) : null,
    owed > 0 ? SYNC_TEXT.owed(owed) : null,
    pass.sent_to_trash > 0 ? SYNC_TEXT.sent_to_trash(pass.sent_to_trash) : null,
  ].filter((text): text is string => text !== null);
}

function final_status(pass: Pass, total: number, guard: string | null): SyncStatus {
  const { failed_downloads: failed } = pass;
  const problems = [
    guard,
    failed.length > 0 ? SYNC_TEXT.not_downloaded(failed.length, failed[0]!) : null,
    pass.failed_removals.length > 0 ? SYNC_TEXT.not_removed(pass.failed_removals.length, pass.failed_removals[0]!) : null,
    pass.failed_sends > 0 ? SYNC_TEXT.not_sent(pass.failed_sends) : null,
    pass.bad_names > 0 ? SYNC_TEXT.bad_names(pass.bad_names) : null,
    local_names_problem(pass),
  ].filter((text): text is string => text !== null);
  const notes = notes_of(pass);
  if (problems.length > 0) return with_copies(pass, { state: "error", downloaded: total, total }, [...problems, ...notes]);
  return with_copies(pass, { state: "done", downloaded: total, total }, [...(pass.removed > 0 ? [SYNC_TEXT.removed(pass.removed)] : []), ...notes]);
}

async function run_steps(pass: Pass): Promise<void> {
  const { deps } = pass;
  pass.report({ state: "running", downloaded: 0, total: 0, message: SYNC_TEXT.checking });
  pass.folders = load_folders(deps);
  pass.nodes = with_unknown_versions(await deps.memory.load_nodes());
  pass.nodes_loaded = true;
  for (const intent of await deps.memory.load_intents()) pass.intents.set(intent_id(intent), intent);
  pass.intents_loaded = true;
  // A cursor is trusted only together with the node map it belongs to, and the names it synced.
  const since = pass.nodes.size === 0 || deps.memory.get(NAMES_KEY) !== NAMES_RULE ? null : deps.memory.get(CURSOR_KEY);
  const before = new Map(pass.folders);
  const feed = await read_feed(deps.cloud, since, pass.folders, pass.stop_requested);
  if (feed === "stopped") throw new PassStopped();
  // The folder map is kept once the folders it renamed here are renamed: a pass ending before
  // that finds the same renames again.
  await follow_folder_moves(pass, before);
  deps.memory.set(FOLDERS_KEY, JSON.stringify(Object.fromEntries(pass.folders)));
  pass.selection = deps.load_selection();
  const listing = await deps.host.scan_dir(pass.root);
  add_listing(pass, listing);
  adopt_full_stamps(pass);
  await finish_unfinished_acts(pass);

  const selected: { change: DriveChange; rel: string }[] = [];
  const remote_by_key = new Map<string, DriveChange>();
  const folders_here = listed_folders(pass, new Set(feed.deleted.map((change) => change.id)));
  for (const change of feed.live) {
    pass.live.set(change.id, change);
    const checked = checked_rel_path(pass.folders, change.parentId, change.name);
    const chosen = is_selected(pass.selection, pass.folders, change);
    if (checked === null) {
      if (chosen) pass.bad_names += 1;
      continue;
    }
    const rel = await beside_local_folder(pass, folders_here, beside_local_files(pass, checked), change.id);
    remote_by_key.set(key_of(pass, rel), change);
    pass.live_keys.set(change.id, key_of(pass, rel));
    if (chosen) selected.push({ change, rel });
  }
  await remove_stale_part_files(pass, listing);
  await finish_replacement_checks(pass);
  await learn_unknown_versions(pass);

  // Emptied folders go before downloads, which may need their names, and again once moves and
  // deselection have taken files away.
  const listed = [...pass.local.values()];
  await apply_cloud_deletions(pass, feed.deleted);
  const left = await remove_emptied_folders(pass, listed);
  await apply_cloud_changes(pass, selected);
  await relist_after_downloads(pass);
  await settle_fetched_versions(pass, feed.cursor);
  await remove_deselected(pass);
  await remove_emptied_folders(pass, left);
  const guard = await send_local_deletions(pass, listing.length === 0);
  await send_local_changes(pass, remote_by_key, selected.length);
  // Probes that stayed are cloud copies by now, sent up as any other.
  for (const intent of [...pass.intents.values()]) if (intent.kind === "probe") done_with(pass, intent);
  await flush_intents(pass);

  // A file that could not come down or be removed is tried again: the feed is read from the same place.
  const retry = pass.failed_downloads.length > 0 || pass.failed_removals.length > 0;
  if (feed.cursor !== null && !retry) {
    deps.memory.set(CURSOR_KEY, feed.cursor);
    deps.memory.set(NAMES_KEY, NAMES_RULE);
  }
  pass.report(final_status(pass, selected.length, guard));
}

// A save that fails must not keep the pass from reporting how it ended.
async function save_quietly(pass: Pass): Promise<void> {
  try {
    await save_nodes(pass);
    await flush_intents(pass);
  } catch {
    // the last saved map stays, and so do the intents written before it
  }
}

// A record kept without the change time and inode takes them from a listing that finds the file as
// it recorded it, so that from then on a save that puts the modification time back is seen.
function adopt_full_stamps(pass: Pass): void {
  for (const [key, node] of pass.nodes) {
    const local = pass.local.get(key);
    if (node.ino !== undefined || local?.ino === undefined || local_changed(local, node)) continue;
    Object.assign(node, { ctime: local.ctime, ctimeNs: local.ctimeNs, ino: local.ino });
    node_changed(pass);
  }
}

// Records kept by earlier versions wrote an unknown version as "".
function with_unknown_versions(nodes: NodeMap): NodeMap {
  for (const node of nodes.values()) if (node.remoteUpdatedAt === "") node.remoteUpdatedAt = UNKNOWN_VERSION;
  return nodes;
}

function ended_early(error: unknown): SyncStatus {
  if (error instanceof PassStopped) return { state: "done", downloaded: 0, total: 0, message: SYNC_TEXT.stopped };
  if (is_signed_out(error)) return { state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.signed_out, signedOut: true };
  if (error instanceof PassOffline) return { state: "error", downloaded: 0, total: 0, message: error.message };
  return { state: "error", downloaded: 0, total: 0, message: error_text(error, SYNC_TEXT.failed) };
}

export async function run_pass(pass: Pass): Promise<void> {
  try {
    await run_steps(pass);
  } catch (error) {
    await save_quietly(pass);
    pass.report(ended_early(error));
  }
}
