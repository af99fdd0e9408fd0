// This PC's side of a pass: files deleted here, and new or edited files.
import { current_of, read_versions } from "./cloud_versions";
import { download, same_as_cloud } from "./copies";
import { attempt } from "./failures";
import { done_with, intend, unsettled } from "./journal";
import { really_gone } from "./local_gone";
import { is_part_file, split_rel_path } from "./names";
import { local_path } from "./names";
import { checkpoint, forget_node, local_changed, save_nodes, set_node, stamp_of, type LocalEntry, type Pass } from "./pass_state";
import { look_after_lost_answer, replace_in_cloud } from "./replacements";
import { CLOUD_GONE, SYNC_DELETE_LIMIT, SYNC_TEXT, UNKNOWN_VERSION, version_known, type CloudVersions, type SyncIntent, type SyncNode, type Version } from "./types";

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
    if (node.remoteId && !pass.local.has(key) && !is_part_file(key) && !unsettled(pass, key)) candidates.push(key);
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
// file that came down in no version this pass could see (its download failed; counted there) or
// that someone saved since stays, and comes down again, which the pass says. The service deletes
// unconditionally, so the look is made just before the deletion. A look that fails keeps the node,
// as a failed deletion does.
async function delete_in_cloud(pass: Pass, key: string, node: SyncNode): Promise<void> {
  if (pass.unfetched.has(node.remoteId)) return;
  const now = await read_versions(pass, node.remoteId);
  if (now === "gone") return forget_node(pass, key);
  if (now === null) return void (pass.failed_sends += 1);
  if (!version_known(node.remoteUpdatedAt)) return restore_unknown(pass, key, node, now);
  if (now.current.updatedAt !== node.remoteUpdatedAt) return void pass.kept_changed.push(key);
  const intent: SyncIntent = { kind: "delete", key, remoteId: node.remoteId, version: node.remoteUpdatedAt };
  await intend(pass, intent);
  const deleted = await attempt(pass, () => pass.deps.cloud.delete_file(node.remoteId).catch(already_gone));
  // A lost answer may hide a deletion that landed: the cloud is asked at once.
  const after = deleted ? "gone" : await read_versions(pass, node.remoteId);
  if (after === "gone") {
    forget_node(pass, key);
    pass.sent_to_trash += 1;
  } else pass.failed_sends += 1;
  // Settled unless the look failed: the next pass then finishes it, and the failure says so.
  if (after !== null) done_with(pass, intent);
  else pass.looks_failed += 1;
}

// Deleted here, while the cloud file's version this computer last had is not known: whether the
// cloud holds that version or a save from elsewhere cannot be told, so nothing is deleted there. The
// cloud file comes down again, and the pass says so.
async function restore_unknown(pass: Pass, key: string, node: SyncNode, now: CloudVersions): Promise<void> {
  const absPath = local_path(pass.root, key);
  const placed = absPath === null ? null : await download(pass, { id: node.remoteId, size: now.current.size }, key, absPath, null);
  if (placed === null) return;
  pass.kept_unknown.push(key);
  if (placed.path === absPath) set_node(pass, key, { remoteId: node.remoteId, remoteUpdatedAt: now.current.updatedAt, ...stamp_of(placed) });
}

// Deleted by someone else since the look: what the deletion was for is done.
function already_gone(error: unknown): void {
  if (error !== CLOUD_GONE) throw error;
}

type RemoteAtPath = { id: string; size?: number | null; updatedAt: string };

// The version a new file's upload made: the cloud file's current version while no replacement
// has been kept since, which would show that someone saved over it already. Unknown when it cannot
// be told: the node then says the file is this computer's upload, and the version is learned by
// the next pass (see unknown_versions.ts).
function version_uploaded(now: CloudVersions | "gone" | null, size: number): Version {
  if (now === null || now === "gone" || now.versions.length > 0) return UNKNOWN_VERSION;
  return current_of(now, size);
}

async function upload_new(pass: Pass, key: string, local: LocalEntry): Promise<boolean> {
  const { relDir, name } = split_rel_path(local.rel);
  let remoteId = "";
  const upload = async () => void (remoteId = (await pass.deps.host.upload_sync(pass.token, local.absPath, relDir, name)) ?? "");
  if (!(await attempt(pass, upload))) return false;
  const version = version_uploaded(await read_versions(pass, remoteId), local.size);
  set_node(pass, key, { remoteId, remoteUpdatedAt: version, ...stamp_of(local), ...(version_known(version) ? {} : { uploaded: true as const }) });
  return true;
}

// A local edit of a synced file goes up over its cloud file: whether it went. A failure is counted.
export async function send_edit(pass: Pass, key: string, node: SyncNode, local: LocalEntry): Promise<boolean> {
  const { intent, outcome: replaced } = await replace_in_cloud(pass, key, node, local);
  // The intent goes only once the outcome is in the node (a look still owed as its checkFrom).
  const settled = <T>(result: T): T => {
    if (intent) done_with(pass, intent);
    return result;
  };
  if (replaced !== "gone" && "failed" in replaced) {
    if (replaced.failed.checkFrom !== undefined) await look_after_lost_answer(pass, key, node, replaced.failed.checkFrom);
    // A look still owed is said as this failed send.
    if (pass.nodes.get(key)?.checkFrom !== undefined) pass.looks_failed += 1;
    return settled(counted_failure(pass));
  }
  if (replaced !== "gone") {
    set_node(pass, key, { ...node, remoteUpdatedAt: replaced.version, ...stamp_of(local), checkFrom: replaced.checkFrom, uploaded: undefined });
    return settled(true);
  }
  // Deleted in the cloud after this pass read the feed: the edit is kept there as a new file.
  forget_node(pass, key);
  settled(undefined);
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
