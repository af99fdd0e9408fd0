// This PC's side of a pass: files deleted here, and new or edited files.
import { current_of, read_versions } from "./cloud_versions";
import { same_as_cloud } from "./copies";
import { attempt } from "./failures";
import { really_gone } from "./local_gone";
import { is_part_file, split_rel_path } from "./names";
import { checkpoint, forget_node, local_changed, save_nodes, set_node, stamp_of, type LocalEntry, type Pass } from "./pass_state";
import { look_after_lost_answer, replace_in_cloud } from "./replacements";
import { CLOUD_GONE, SYNC_DELETE_LIMIT, SYNC_TEXT, type CloudVersions, type SyncNode } from "./types";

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
    await delete_in_cloud(pass, key, pass.nodes.get(key)!);
  }
  await save_nodes(pass);
  return null;
}

// A deletion made here goes to the cloud only over the version this computer last held: a cloud
// file that came down in no version this pass could see (its download failed) or that someone saved
// since stays, and comes down again. The service deletes unconditionally, so the look is made just
// before the deletion. A look that fails keeps the node, as a failed deletion does.
async function delete_in_cloud(pass: Pass, key: string, node: SyncNode): Promise<void> {
  if (pass.unfetched.has(node.remoteId)) return;
  const now = await read_versions(pass, node.remoteId);
  if (now === "gone") return forget_node(pass, key);
  if (now === null) return void (pass.failed_sends += 1);
  if (now.current.updatedAt !== node.remoteUpdatedAt) return;
  const deleted = await attempt(pass, () => pass.deps.cloud.delete_file(node.remoteId).catch(already_gone));
  if (deleted) forget_node(pass, key);
  else pass.failed_sends += 1;
}

// Deleted by someone else since the look: what the deletion was for is done.
function already_gone(error: unknown): void {
  if (error !== CLOUD_GONE) throw error;
}

type RemoteAtPath = { id: string; size?: number | null; updatedAt: string };

// The version a new file's upload made: the cloud file's current version while no replacement
// has been kept since, which would show that someone saved over it already. Empty when it cannot
// be told: the next change of the file is then compared by content.
function version_uploaded(now: CloudVersions | "gone" | null, size: number): string {
  if (now === null || now === "gone" || now.versions.length > 0) return "";
  return current_of(now, size);
}

async function upload_new(pass: Pass, key: string, local: LocalEntry): Promise<boolean> {
  const { relDir, name } = split_rel_path(local.rel);
  let remoteId = "";
  const upload = async () => void (remoteId = (await pass.deps.host.upload_sync(pass.token, local.absPath, relDir, name)) ?? "");
  if (!(await attempt(pass, upload))) return false;
  set_node(pass, key, { remoteId, remoteUpdatedAt: version_uploaded(await read_versions(pass, remoteId), local.size), ...stamp_of(local) });
  return true;
}

// A local edit of a synced file goes up over its cloud file: whether it went. A failure is counted.
export async function send_edit(pass: Pass, key: string, node: SyncNode, local: LocalEntry): Promise<boolean> {
  const replaced = await replace_in_cloud(pass, node, local);
  if (replaced !== "gone" && "failed" in replaced) {
    if (replaced.failed.checkFrom !== undefined) await look_after_lost_answer(pass, key, node, replaced.failed.checkFrom);
    return counted_failure(pass);
  }
  if (replaced !== "gone") {
    set_node(pass, key, { ...node, remoteUpdatedAt: replaced.version, ...stamp_of(local), checkFrom: replaced.checkFrom });
    return true;
  }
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
    if (remote.size !== local.size || !(await same_as_cloud(pass, remote, local.rel, local.absPath))) return false;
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
  // A failed send may still owe a look at what it superseded.
  await save_nodes(pass);
}
