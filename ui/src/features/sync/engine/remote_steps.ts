// The cloud's side of a pass: deletions, new and changed files, and files that left the selection.
import { download, free_copy_path, remove_quietly, same_bytes, unlisted_at } from "./copies";
import { attempt } from "./failures";
import { local_path, split_rel_path } from "./names";
import { add_listing, checkpoint, key_of, keys_by_id, local_changed, save_nodes, type LocalEntry, type Pass } from "./pass_state";
import { is_selected } from "./selection";
import { SYNC_TEXT, type DriveChange, type SyncNode } from "./types";

function forget_node(pass: Pass, key: string): void {
  pass.nodes.delete(key);
}

// Cloud deletions, found by id whatever path the file had. A file edited here since the last
// pass is kept; without its node it goes up again as a new file where everything syncs.
export async function apply_cloud_deletions(pass: Pass, deleted: DriveChange[]): Promise<void> {
  const by_id = keys_by_id(pass.nodes);
  for (const change of deleted) {
    for (const key of by_id.get(change.id) ?? []) {
      checkpoint(pass);
      const node = pass.nodes.get(key)!;
      const local = pass.local.get(key);
      if (local && !local_changed(local, node)) {
        try {
          await pass.deps.host.trash_local(local.absPath);
        } catch {
          continue;
        }
        pass.local.delete(key);
      }
      forget_node(pass, key);
    }
  }
  await save_nodes(pass);
}

function fresh_node(change: DriveChange, size: number, mtime: number): SyncNode {
  return { remoteId: change.id, remoteUpdatedAt: change.updatedAt, size, mtime };
}

// Where a cloud file lives locally. A path that another cloud file already holds (the same name
// twice, or names that differ only in case where the disk folds case) is never shared: the file
// stays where it was, or comes down under a cloud-copy name.
async function target_of(pass: Pass, change: DriveChange, rel: string, claimed: Set<string>, own: string | undefined) {
  const key = key_of(pass, rel);
  const here = pass.nodes.get(key);
  const free = (!here || here.remoteId === change.id) && !claimed.has(key);
  if (free) return { key, rel };
  if (own !== undefined) return { key: own, rel: pass.local.get(own)?.rel ?? own };
  return free_copy_path(pass, rel, claimed);
}

interface Placed {
  change: DriveChange;
  key: string;
  rel: string;
  absPath: string;
  node: SyncNode | undefined;
  local: LocalEntry | undefined;
}

// A file with a recorded cloud version whose cloud side changed.
async function update_tracked(pass: Pass, at: Placed, node: SyncNode, claimed: Set<string>): Promise<void> {
  const { change, key, absPath, local } = at;
  if (node.remoteUpdatedAt === change.updatedAt) return;
  // This PC's own upload coming back, when the version it made could not be learned.
  if (node.remoteUpdatedAt === "" && change.size === node.size) {
    node.remoteUpdatedAt = change.updatedAt;
    return;
  }
  if (local ? local_changed(local, node) : await unlisted_at(pass, absPath)) {
    const copy = await free_copy_path(pass, at.rel, claimed);
    if (await download(pass, change.id, at.rel, copy?.absPath)) node.remoteUpdatedAt = change.updatedAt;
    else pass.held.add(key);
    return;
  }
  // Unchanged here (or gone here): the cloud version replaces it, whatever its size.
  if (await download(pass, change.id, at.rel, absPath)) {
    pass.nodes.set(key, fresh_node(change, change.size ?? 0, 0));
    pass.downloaded.add(key);
  }
}

// A cloud file that this path has no record of. Whatever is already there is kept: the cloud
// version comes down beside it under a copy name. A listed local file of the same bytes is then
// taken as that cloud file (the copy goes again); any other goes up over the cloud file as a
// conflict would. What the listing did not report gets no node: it stays this PC's own.
async function place_untracked(pass: Pass, at: Placed, moved: boolean, claimed: Set<string>): Promise<boolean> {
  const { change, key, absPath, local } = at;
  if (!local && !(await unlisted_at(pass, absPath))) {
    if (!(await download(pass, change.id, at.rel, absPath))) return false;
    pass.nodes.set(key, fresh_node(change, change.size ?? 0, 0));
    pass.downloaded.add(key);
    return true;
  }
  const copy = await free_copy_path(pass, at.rel, claimed);
  if (!(await download(pass, change.id, at.rel, copy?.absPath))) {
    pass.held.add(key);
    return false;
  }
  if (!local) return true;
  const same =
    !moved && local.size === change.size && (await same_bytes(pass, local.absPath, copy!.absPath)) && (await remove_quietly(pass, copy!.absPath));
  pass.nodes.set(key, same ? fresh_node(change, local.size, local.mtime) : fresh_node(change, -1, -1));
  return true;
}

// The cloud renamed or moved a file this PC holds: it comes down at the new path, and the old
// copy goes to the recycle bin when it was not edited here (an edited one stays as a local file).
async function finish_move(pass: Pass, from: string): Promise<void> {
  const node = pass.nodes.get(from)!;
  const local = pass.local.get(from);
  forget_node(pass, from);
  if (!local || local_changed(local, node)) return;
  try {
    await pass.deps.host.trash_local(local.absPath);
    pass.local.delete(from);
  } catch {
    // left as a local file
  }
}

export async function apply_cloud_changes(pass: Pass, selected: { change: DriveChange; rel: string }[]): Promise<void> {
  const claimed = new Set<string>();
  const by_id = keys_by_id(pass.nodes);
  let count = 0;
  for (const { change, rel } of selected) {
    checkpoint(pass);
    const own_keys = by_id.get(change.id) ?? [];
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
    const from = own_keys.find((key) => key !== target.key);
    if (at.node) await update_tracked(pass, at, at.node, claimed);
    else if ((await place_untracked(pass, at, from !== undefined, claimed)) && from !== undefined) await finish_move(pass, from);
    report();
  }
}

// After downloads the listing is read again, so that new nodes learn their local size and time.
export async function relist_after_downloads(pass: Pass): Promise<void> {
  if (pass.fetched > 0) {
    add_listing(pass, await pass.deps.host.scan_dir(pass.root));
    for (const key of pass.downloaded) {
      const node = pass.nodes.get(key);
      const local = pass.local.get(key);
      if (node && local) {
        node.size = local.size;
        node.mtime = local.mtime;
      }
    }
  }
  await save_nodes(pass);
}

// Files whose cloud file left the selection: local edits go up first, then the file goes to the
// recycle bin.
export async function remove_deselected(pass: Pass): Promise<void> {
  let changed = false;
  for (const [key, node] of [...pass.nodes]) {
    checkpoint(pass);
    const remote = node.remoteId ? pass.live.get(node.remoteId) : undefined;
    if (!remote || is_selected(pass.selection, pass.folders, remote)) continue;
    const local = pass.local.get(key);
    if (local) {
      if (local_changed(local, node)) {
        const name = split_rel_path(local.rel).name;
        if (!(await attempt(pass, () => pass.deps.host.replace_sync(pass.token, node.remoteId, local.absPath, name)))) {
          pass.failed_sends += 1;
          continue;
        }
      }
      try {
        await pass.deps.host.trash_local(local.absPath);
      } catch {
        continue;
      }
      pass.local.delete(key);
      pass.removed += 1;
    }
    forget_node(pass, key);
    changed = true;
  }
  if (changed) await save_nodes(pass);
}
