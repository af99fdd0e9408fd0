// This PC's side of a pass: files deleted here, and new or edited files.
import { download, free_copy_path, remove_quietly, same_as_cloud, same_bytes } from "./copies";
import { attempt } from "./failures";
import { really_gone } from "./local_gone";
import { is_part_file, split_rel_path } from "./names";
import { checkpoint, forget_node, local_changed, save_nodes, set_node, stamp_of, type LocalEntry, type Pass } from "./pass_state";
import { SYNC_DELETE_LIMIT, SYNC_TEXT, type CloudVersions, type SyncNode } from "./types";

// Another node recording the same cloud file with a local copy: this one is a stale duplicate.
function held_elsewhere(pass: Pass, key: string, remoteId: string): boolean {
  for (const [other, node] of pass.nodes) {
    if (other !== key && node.remoteId === remoteId && pass.local.has(other)) return true;
  }
  return false;
}

// Deletions made here reach the cloud, unless so many files are missing at once that a lost
// disk or an emptied folder is the likelier cause. Answers the guard's text when it held.
export async function send_local_deletions(pass: Pass, first_listing_empty: boolean): Promise<string | null> {
  const candidates: string[] = [];
  for (const [key, node] of pass.nodes) {
    // The listing leaves part files out, and the pass removes its own: neither is a deletion.
    if (node.remoteId && !pass.local.has(key) && !is_part_file(key)) candidates.push(key);
  }
  if (candidates.length === 0) return null;
  if (first_listing_empty) return SYNC_TEXT.guard(candidates.length);
  const missing: string[] = [];
  const searchable_above = new Map<string, boolean>();
  for (const key of candidates) {
    checkpoint(pass);
    const node = pass.nodes.get(key)!;
    if (held_elsewhere(pass, key, node.remoteId)) forget_node(pass, key);
    else if (await really_gone(pass, key, searchable_above)) missing.push(key);
  }
  if (missing.length > SYNC_DELETE_LIMIT) return SYNC_TEXT.guard(missing.length);
  for (const key of missing) {
    checkpoint(pass);
    const { remoteId } = pass.nodes.get(key)!;
    // A failure keeps the node, so the next pass tries again.
    if (await attempt(pass, () => pass.deps.cloud.delete_file(remoteId))) forget_node(pass, key);
    else pass.failed_sends += 1;
  }
  await save_nodes(pass);
  return null;
}

async function read_versions(pass: Pass, remoteId: string): Promise<CloudVersions | null> {
  if (!remoteId) return null;
  try {
    return await pass.deps.cloud.file_versions(remoteId);
  } catch {
    return null;
  }
}

// The cloud version this computer's upload just made. It counts only when the cloud file still has the
// size that went up: otherwise someone changed it since, and that change must not pass for ours.
// Empty when it cannot be learned.
function version_made(now: CloudVersions | null, size: number): string {
  return now !== null && now.current.size === size && typeof now.current.updatedAt === "string" ? now.current.updatedAt : "";
}

type RemoteAtPath = { id: string; size?: number | null; updatedAt: string };

// What a replacement is about to supersede, as the cloud file's versions show it: the newest earlier
// version at the check, or null when there was none.
interface BeforeReplace {
  newest: string | null;
}

// Someone changed the cloud file after this pass read the feed, or the version this path was in
// step with is not known: the cloud version comes down beside the local file before the local one
// goes up over it, as in any conflict, unless it holds the same bytes. "failed" when that version
// could not be kept, so nothing may go up; null when the versions could not be read, which for a
// known version is no proof of a change: the replacement goes ahead.
async function check_before_replace(pass: Pass, node: SyncNode, local: LocalEntry): Promise<BeforeReplace | null | "failed"> {
  const now = await read_versions(pass, node.remoteId);
  const known = node.remoteUpdatedAt !== "";
  if (now === null ? !known : now.current.updatedAt !== node.remoteUpdatedAt) {
    if (!(await kept_beside(pass, node.remoteId, local))) return "failed";
  }
  return now === null ? null : { newest: now.versions[0]?.id ?? null };
}

async function kept_beside(pass: Pass, remoteId: string, local: LocalEntry): Promise<boolean> {
  const copy = await free_copy_path(pass, local.rel, new Set());
  const placed = await download(pass, remoteId, local.rel, copy?.absPath, null);
  if (placed === null) return false;
  if (await same_bytes(pass, local.absPath, placed.path)) await remove_quietly(pass, placed);
  return true;
}

// Another computer's replacement landed while this one's uploaded: the versions kept since the check
// are more than the one this replacement made. What it superseded is then their content, not the
// version this pass saw, and it comes down beside the file as a cloud copy.
async function keep_superseded(pass: Pass, remoteId: string, local: LocalEntry, before: BeforeReplace, after: CloudVersions): Promise<void> {
  const { versions } = after;
  const found = before.newest === null ? -1 : versions.findIndex((version) => version.id === before.newest);
  const kept_since = found === -1 ? versions.length : found;
  if (kept_since < 2) return;
  const copy = await free_copy_path(pass, local.rel, new Set());
  await download(pass, remoteId, local.rel, copy?.absPath, null, versions[0]!.id);
}

// The local file as the new content of its cloud file: the version it made ("" when unknown),
// "failed", or "gone" when the cloud no longer has the file (the local one then goes up as a new file).
async function replace_in_cloud(pass: Pass, node: SyncNode, local: LocalEntry): Promise<{ version: string } | "failed" | "gone"> {
  const before = await check_before_replace(pass, node, local);
  if (before === "failed") return "failed";
  let gone = false;
  const replace = async () => {
    try {
      await pass.deps.host.replace_sync(pass.token, node.remoteId, local.absPath, split_rel_path(local.rel).name);
    } catch (error) {
      if (error !== "not_found") throw error;
      gone = true;
    }
  };
  if (!(await attempt(pass, replace))) return "failed";
  if (gone) return "gone";
  const after = await read_versions(pass, node.remoteId);
  const version = version_made(after, local.size);
  if (before !== null && after !== null && version !== "") await keep_superseded(pass, node.remoteId, local, before, after);
  return { version };
}

async function upload_new(pass: Pass, key: string, local: LocalEntry): Promise<boolean> {
  const { relDir, name } = split_rel_path(local.rel);
  let remoteId = "";
  const upload = async () => void (remoteId = (await pass.deps.host.upload_sync(pass.token, local.absPath, relDir, name)) ?? "");
  if (!(await attempt(pass, upload))) return false;
  set_node(pass, key, { remoteId, remoteUpdatedAt: version_made(await read_versions(pass, remoteId), local.size), ...stamp_of(local) });
  return true;
}

// A local edit of a synced file goes up over its cloud file: whether it went. A failure is counted.
export async function send_edit(pass: Pass, key: string, node: SyncNode, local: LocalEntry): Promise<boolean> {
  const replaced = await replace_in_cloud(pass, node, local);
  if (typeof replaced === "object") {
    set_node(pass, key, { ...node, remoteUpdatedAt: replaced.version, ...stamp_of(local) });
    return true;
  }
  if (replaced === "failed") return counted_failure(pass);
  // Deleted in the cloud after this pass read the feed: the edit is kept there as a new file.
  forget_node(pass, key);
  return (await upload_new(pass, key, local)) || counted_failure(pass);
}

// One new or edited local file: whether anything was done with it. A failed send is counted.
async function send_one(pass: Pass, key: string, local: LocalEntry, remote: RemoteAtPath | undefined): Promise<boolean> {
  const node = pass.nodes.get(key);
  if (node?.remoteId) return send_edit(pass, key, node, local);
  if (remote) {
    // The same file only when the bytes agree; anything else is left alone.
    if (remote.size !== local.size || !(await same_as_cloud(pass, remote.id, local.rel, local.absPath))) return false;
    set_node(pass, key, { remoteId: remote.id, remoteUpdatedAt: remote.updatedAt, ...stamp_of(local) });
    return true;
  }
  if (pass.selection.mode !== "all") return false;
  return (await upload_new(pass, key, local)) || counted_failure(pass);
}

function counted_failure(pass: Pass): false {
  pass.failed_sends += 1;
  return false;
}

// New and edited local files go up; a local file outside a chosen selection stays local.
export async function send_local_changes(pass: Pass, remote_by_key: Map<string, RemoteAtPath>, total: number): Promise<void> {
  for (const [key, local] of pass.local) {
    checkpoint(pass);
    const node = pass.nodes.get(key);
    if (node && !local_changed(local, node)) continue;
    if (pass.held.has(key)) continue;
    if (!(await send_one(pass, key, local, remote_by_key.get(key)))) continue;
    await save_nodes(pass);
    pass.report({ state: "running", downloaded: total, total, message: SYNC_TEXT.uploading });
  }
}
