// The cloud's side of a pass: deletions, new and changed files, and files that left the selection.
import { download, download_beside, free_copy_path, landed_at, remove_quietly, same_as_cloud, same_bytes, unlisted_at } from "./copies";
import { send_edit } from "./local_steps";
import { note_fetched } from "./fetched_versions";
import { local_path, rel_below } from "./names";
import {
  add_listing,
  checkpoint,
  forget_node,
  key_of,
  keys_by_id,
  local_changed,
  save_nodes,
  set_node,
  stamp_of,
  type LocalEntry,
  type Pass,
} from "./pass_state";
import { is_selected } from "./selection";
import { unsettled } from "./journal";
import { SYNC_TEXT, UNKNOWN_VERSION, version_known, type DriveChange, type LocalStamp, type PlacedDownload, type SyncNode } from "./types";

// Cloud deletions, found by id whatever path the file had. A file edited here since the last
// pass is kept; without its node it goes up again as a new file where everything syncs.
export async function apply_cloud_deletions(pass: Pass, deleted: DriveChange[]): Promise<void> {
  const by_id = keys_by_id(pass.nodes);
  for (const change of deleted) {
    for (const key of by_id.get(change.id) ?? []) {
      checkpoint(pass);
      // An act of an earlier pass on the file is still unfinished: whose deletion this is waits.
      if (unsettled(pass, key)) continue;
      const node = pass.nodes.get(key)!;
      const local = pass.local.get(key);
      if (local && !local_changed(local, node) && (await removed_here(pass, local)) === "failed") continue;
      forget_node(pass, key);
    }
  }
  await save_nodes(pass);
}

// The local file goes to the recycle bin, but only as the listing showed it: a save made since
// makes it an edited file, which stays and is sent as one. One that cannot go is kept with its
// node and counted, and the pass keeps its cursor, so that the next pass tries again.
async function removed_here(pass: Pass, local: LocalEntry): Promise<"removed" | "edited" | "failed"> {
  let removed: boolean;
  try {
    removed = await pass.deps.host.trash_local(local.absPath, stamp_of(local));
  } catch {
    pass.failed_removals.push(local.rel);
    return "failed";
  }
  if (!removed) return "edited";
  pass.local.delete(key_of(pass, local.rel));
  return "removed";
}

function node_of(change: DriveChange, stamp: LocalStamp): SyncNode {
  return { remoteId: change.id, remoteUpdatedAt: change.updatedAt, ...stamp_of(stamp) };
}

// A node that no local stamp matches: the local file goes up over the cloud file, as in a conflict.
const NEVER_IN_STEP: LocalStamp = { size: -1, mtime: -1, mtimeNs: -1 };

// A cloud file came down where it belongs: its node records the bytes the download wrote, so that
// whatever the user saves there afterwards counts as a local change.
function took_download(pass: Pass, key: string, change: DriveChange, placed: LocalStamp): void {
  fetched_for(pass, key, node_of(change, placed), change);
}

// The node records the version a download of `change` fetched.
function fetched_for(pass: Pass, key: string, node: SyncNode, change: DriveChange): void {
  set_node(pass, key, node);
  note_fetched(pass, key, change);
}

// Where a cloud file lives locally. A path that another cloud file already holds (the same name
// twice, or names that differ only in case where the disk folds case) is never shared: the file
// stays where it was, or comes down under a cloud-copy name.
async function target_of(pass: Pass, change: DriveChange, rel: string, claimed: Set<string>, own: string | undefined): Promise<Target | null> {
  const key = key_of(pass, rel);
  const here = pass.nodes.get(key);
  const free = (!here || here.remoteId === change.id || leaving(pass, key, here)) && !claimed.has(key);
  if (free) return { key, rel };
  if (here && !claimed.has(key) && (await moved_here_too(pass, change, rel, here))) return { key, rel, holds_it: true };
  if (own !== undefined) return { key: own, rel: pass.local.get(own)?.rel ?? own };
  return free_copy_path(pass, rel, claimed);
}

interface Target {
  key: string;
  rel: string;
  // The local file at the path already holds the cloud file's bytes: nothing comes down.
  holds_it?: true;
}

// The path's own cloud file moves elsewhere in this pass and the user made the same move here:
// the file at the path holds the bytes of the cloud file that now has its name. Equal bytes are
// the same file, so neither side gets a copy of it.
async function moved_here_too(pass: Pass, change: DriveChange, rel: string, node: SyncNode): Promise<boolean> {
  const going_to = node.remoteId ? pass.live_keys.get(node.remoteId) : undefined;
  const local = pass.local.get(key_of(pass, rel));
  if (going_to === undefined || going_to === key_of(pass, rel) || !local || local.size !== change.size) return false;
  return same_as_cloud(pass, change, rel, local.absPath);
}

// The path's own cloud file moves elsewhere in this pass (names swapped or passed along in the
// cloud) and its local copy is as it was: the path may take the cloud file that now has its name.
function leaving(pass: Pass, key: string, node: SyncNode): boolean {
  const going_to = node.remoteId ? pass.live_keys.get(node.remoteId) : undefined;
  if (going_to === undefined || going_to === key) return false;
  const local = pass.local.get(key);
  return !local || !local_changed(local, node);
}

interface Placed {
  change: DriveChange;
  key: string;
  rel: string;
  absPath: string;
  node: SyncNode | undefined;
  local: LocalEntry | undefined;
}

// A file with a recorded cloud version whose cloud side changed. Where the local file changed too,
// or its own version is not known, the bytes decide: a cloud version holding the local file's bytes
// (this computer's own replacement, whose answer was lost) leaves no copy of itself beside it.
async function update_tracked(pass: Pass, at: Placed, node: SyncNode, claimed: Set<string>): Promise<void> {
  const { change, key, absPath, local } = at;
  if (node.remoteUpdatedAt === change.updatedAt) return;
  const compared = local !== undefined && (!version_known(node.remoteUpdatedAt) || local_changed(local, node));
  if (compared && (await settled_by_content(pass, at, node, local, claimed))) return;
  if (!local && (await unlisted_at(pass, absPath))) {
    const placed = await download_beside(pass, change, at.rel, claimed, absPath);
    if (placed) saw_version(pass, key, change);
    else pass.held.add(key);
    return;
  }
  // Unchanged here (or gone here): the cloud version replaces it, whatever its size, unless the
  // user saved it meanwhile; then the cloud version stays beside it, as in any conflict. Deleted
  // here over a version this computer never learned, it comes back: whether the cloud's is that
  // version or a save from elsewhere cannot be told. The pass says so.
  const placed = await download(pass, change, at.rel, absPath, local ? stamp_of(local) : null);
  if (placed === null) return;
  if (!local && !version_known(node.remoteUpdatedAt)) pass.kept_unknown.push(at.rel);
  if (landed_at(placed, absPath)) took_download(pass, key, change, placed);
  else saw_version(pass, key, change);
}

// The cloud version comes down beside the local file and is compared: equal bytes are this
// computer's own send coming back; other bytes stay beside a local edit as a conflict copy. False
// when the cloud version may simply replace the unchanged local file.
async function settled_by_content(pass: Pass, at: Placed, node: SyncNode, local: LocalEntry, claimed: Set<string>): Promise<boolean> {
  const placed = await download_beside(pass, at.change, at.rel, claimed, local.absPath);
  if (placed === null) {
    pass.held.add(at.key);
    return true;
  }
  if ((await same_bytes(pass, local.absPath, placed.path)) && (await remove_quietly(pass, placed))) {
    fetched_for(pass, at.key, node_of(at.change, local), at.change);
    return true;
  }
  if (local_changed(local, node)) {
    saw_version(pass, at.key, at.change);
    return true;
  }
  await remove_quietly(pass, placed);
  return false;
}

// The cloud version came down beside the local file: the local one goes up over it. The node
// keeps no stamp the file could still have: one moved away and back during the pass is as the node
// recorded it, and would otherwise pass for in step with the version beside it.
function saw_version(pass: Pass, key: string, change: DriveChange): void {
  fetched_for(pass, key, node_of(change, NEVER_IN_STEP), change);
}

// A cloud file that this path has no record of. Whatever is already there is kept: the cloud
// version comes down beside it under a copy name. A listed local file of the same bytes is then
// taken as that cloud file (the copy goes again); any other goes up over the cloud file as a
// conflict would. What the listing did not report gets no node: it stays this computer's own.
async function place_untracked(pass: Pass, at: Placed, claimed: Set<string>): Promise<boolean> {
  const { change, key, absPath, local } = at;
  // Another cloud file's unchanged copy, on its way elsewhere in this pass, may be replaced.
  if (at.node !== undefined && at.node.remoteId !== change.id && local !== undefined) {
    const placed = await download(pass, change, at.rel, absPath, stamp_of(local));
    if (placed === null) return false;
    if (!landed_at(placed, absPath)) return retry_next_pass(pass, at, placed);
    took_download(pass, key, change, placed);
    return true;
  }
  if (!local) {
    const placed = await place_where_nothing_is(pass, at, claimed);
    if (placed !== "taken") return placed;
  }
  const placed = await download_beside(pass, change, at.rel, claimed, absPath);
  if (placed === null) {
    pass.held.add(key);
    return false;
  }
  if (!local) {
    stand_in_for(pass, key, key_of(pass, rel_below(pass.root, placed.path)), change, placed);
    return true;
  }
  // Equal bytes are the same file, whether or not the cloud moved it here.
  const same = local.size === change.size && (await same_bytes(pass, local.absPath, placed.path)) && (await remove_quietly(pass, placed));
  fetched_for(pass, key, node_of(change, same ? local : NEVER_IN_STEP), change);
  return true;
}

// Nothing listed holds the path. The host places the bytes there only while nothing at all does,
// and otherwise beside it, so the download itself is the look at the path: one call to the host
// for each new file, where a first pass over thousands of small files spends its time.
// "taken" when the bytes could not stay as the stand-in for what holds the path (the copy route
// then decides, as it does for a listed file).
async function place_where_nothing_is(pass: Pass, at: Placed, claimed: Set<string>): Promise<boolean | "taken"> {
  const { change, key, absPath } = at;
  const placed = await download(pass, change, at.rel, absPath, null);
  if (placed === null) {
    // What holds the path stays this computer's own, whatever the failure was.
    if (await unlisted_at(pass, absPath)) pass.held.add(key);
    return false;
  }
  if (landed_at(placed, absPath)) {
    took_download(pass, key, change, placed);
    return true;
  }
  const copy_key = key_of(pass, rel_below(pass.root, placed.path));
  // The host knows only the disk: a name the pass has other plans for is given back.
  if (pass.local.has(copy_key) || pass.nodes.has(copy_key) || claimed.has(copy_key)) {
    if (!(await remove_quietly(pass, placed))) pass.held.add(copy_key);
    return "taken";
  }
  claimed.add(copy_key);
  stand_in_for(pass, key, copy_key, change, placed);
  return true;
}

// A folder or another thing the listing does not show holds the path: the copy stands in for the
// cloud file here and is not sent back as a new one. It is linked to the cloud file at once, so
// that a pass ending before the relisting leaves it linked; a file made at the path just now shows
// in the listing after downloads, and is then linked as a listed one would have been.
function stand_in_for(pass: Pass, key: string, copy_key: string, change: DriveChange, placed: PlacedDownload): void {
  set_node(pass, copy_key, node_of(change, placed));
  pass.stand_ins.set(key, { copy_key, copy_path: placed.path, change });
}

// The user saved the other cloud file's copy just before it was replaced: nothing moves in this
// pass, and the cursor stays, so the next pass sees both changes again.
async function retry_next_pass(pass: Pass, at: Placed, copy: PlacedDownload): Promise<false> {
  await remove_quietly(pass, copy);
  pass.failed_downloads.push(at.rel);
  return false;
}

// The cloud renamed or moved a file this computer holds: it comes down at the new path, and the old
// copy goes to the recycle bin when it was not edited here (an edited one stays as a local file).
// An old copy that cannot go keeps its record, so it is never sent as a new file; the move is said
// and finished by a later pass.
async function finish_move(pass: Pass, from: string): Promise<void> {
  const node = pass.nodes.get(from)!;
  const local = pass.local.get(from);
  if (local && !local_changed(local, node) && (await removed_here(pass, local)) === "failed") return;
  forget_node(pass, from);
}

// The paths that still record this cloud file: a path another cloud file took over in this pass
// no longer does.
function own_keys_of(pass: Pass, by_id: Map<string, string[]>, id: string): string[] {
  return (by_id.get(id) ?? []).filter((key) => pass.nodes.get(key)?.remoteId === id);
}

// Whether the cloud file has its place here now, so that a copy it left elsewhere may go.
async function placed_here(pass: Pass, at: Placed, claimed: Set<string>, holds_it: boolean): Promise<boolean> {
  if (holds_it) {
    took_download(pass, at.key, at.change, at.local!);
    return true;
  }
  if (at.node?.remoteId !== at.change.id) return place_untracked(pass, at, claimed);
  await update_tracked(pass, at, at.node, claimed);
  return true;
}

export async function apply_cloud_changes(pass: Pass, selected: { change: DriveChange; rel: string }[]): Promise<void> {
  const claimed = new Set<string>();
  const by_id = keys_by_id(pass.nodes);
  let count = 0;
  for (const { change, rel } of selected) {
    checkpoint(pass);
    const own_keys = own_keys_of(pass, by_id, change.id);
    const target = await target_of(pass, change, rel, claimed, own_keys.find((key) => key === key_of(pass, rel)) ?? own_keys[0]);
    count += 1;
    const report = () =>
      pass.report({ state: "running", downloaded: count, total: selected.length, message: SYNC_TEXT.downloading(count, selected.length) });
    if (target === null) {
      pass.failed_downloads.push(rel);
      report();
      continue;
    }
    claimed.add(target.key);
    pass.targets.set(change.id, target);
    const absPath = local_path(pass.root, target.rel);
    if (absPath === null) throw new Error(SYNC_TEXT.failed);
    const at: Placed = { change, ...target, absPath, node: pass.nodes.get(target.key), local: pass.local.get(target.key) };
    // A move that could not finish leaves the file recorded at an older path too: every one goes.
    const from = own_keys.filter((key) => key !== target.key);
    if (await placed_here(pass, at, claimed, target.holds_it === true)) for (const key of from) await finish_move(pass, key);
    report();
  }
}

// After downloads the listing is read again: cloud copies that came down, and whatever the user
// saved during the pass, are then this computer's changes to send. Nodes keep the stamps of the bytes
// their downloads wrote, never what the path holds by now.
export async function relist_after_downloads(pass: Pass): Promise<void> {
  if (pass.fetched > 0) add_listing(pass, await pass.deps.host.scan_dir(pass.root));
  await link_stand_ins(pass);
  await save_nodes(pass);
}

// A file made at a cloud file's path while it came down is the path's file: it goes up over the
// cloud file as a conflict would, and the copy beside it goes up as any cloud copy does. Otherwise
// a copy the listing shows stays linked to the cloud file, as the copy beside a folder of listed
// files is; one it does not show (in a skipped folder) stays this computer's own. A copy the user
// deleted (or moved) before this relisting is linked too: left unlinked, its cloud file would
// never come down again, since the cursor moves past it; linked, its deletion goes up as any
// deletion of a synced file does.
async function link_stand_ins(pass: Pass): Promise<void> {
  for (const [key, { copy_key, copy_path, change }] of pass.stand_ins) {
    const copy = pass.nodes.get(copy_key);
    if (pass.nodes.has(key) || !copy) continue;
    if (pass.local.has(key)) {
      forget_node(pass, copy_key);
      set_node(pass, key, node_of(change, NEVER_IN_STEP));
    } else if (!pass.local.has(copy_key) && (await unlisted_at(pass, copy_path))) set_node(pass, copy_key, { ...copy, remoteId: "", remoteUpdatedAt: UNKNOWN_VERSION });
  }
}

// Files whose cloud file left the selection: local edits go up first, then the file goes to the
// recycle bin.
export async function remove_deselected(pass: Pass): Promise<void> {
  for (const [key, node] of [...pass.nodes]) {
    checkpoint(pass);
    const remote = node.remoteId ? pass.live.get(node.remoteId) : undefined;
    if (!remote || is_selected(pass.selection, pass.folders, remote)) continue;
    const local = pass.local.get(key);
    if (local) {
      if (local_changed(local, node) && !(await send_edit(pass, key, node, local))) continue;
      if ((await removed_here(pass, local)) !== "removed") continue;
      pass.removed += 1;
    }
    forget_node(pass, key);
  }
  await save_nodes(pass);
}
