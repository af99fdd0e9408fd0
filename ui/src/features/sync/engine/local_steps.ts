// This PC's side of a pass: files deleted here, and new or edited files.
import { download, free_copy_path, remove_quietly, same_as_cloud, same_bytes } from "./copies";
import { attempt } from "./failures";
import { really_gone } from "./local_gone";
import { is_part_file, split_rel_path } from "./names";
import { checkpoint, forget_node, local_changed, save_nodes, set_node, stamp_of, type LocalEntry, type Pass } from "./pass_state";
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

// The cloud file's versions; "gone" when the cloud no longer has it, null when they could not be read.
async function read_versions(pass: Pass, remoteId: string): Promise<CloudVersions | "gone" | null> {
  if (!remoteId) return null;
  try {
    return await pass.deps.cloud.file_versions(remoteId);
  } catch (error) {
    return error === CLOUD_GONE ? "gone" : null;
  }
}

// The version a new file's upload made: the cloud file's current version while no replacement
// has been kept since, which would show that someone saved over it already. Empty when it cannot
// be told: the next change of the file is then compared by content.
function version_uploaded(now: CloudVersions | "gone" | null, size: number): string {
  if (now === null || now === "gone" || now.versions.length > 0) return "";
  return current_of(now, size);
}

function current_of(now: CloudVersions, size: number): string {
  return now.current.size === size && typeof now.current.updatedAt === "string" ? now.current.updatedAt : "";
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
// could not be kept, or the versions could not be read: without the look nothing may go up.
async function check_before_replace(pass: Pass, node: SyncNode, local: LocalEntry): Promise<BeforeReplace | "failed"> {
  const now = await read_versions(pass, node.remoteId);
  // Gone from the cloud: the replacement finds that out, and the file goes up as a new one.
  if (now === "gone") return { newest: null };
  if (now === null) return "failed";
  if (now.current.updatedAt !== node.remoteUpdatedAt && !(await kept_beside(pass, node.remoteId, local))) return "failed";
  return { newest: now.versions[0]?.id ?? null };
}

async function kept_beside(pass: Pass, remoteId: string, local: LocalEntry): Promise<boolean> {
  const copy = await free_copy_path(pass, local.rel, new Set());
  const placed = await download(pass, remoteId, local.rel, copy?.absPath, null);
  if (placed === null) return false;
  if (await same_bytes(pass, local.absPath, placed.path)) await remove_quietly(pass, placed);
  return true;
}

// The replacements kept since the check before this computer's own: one is this computer's alone.
function kept_since(newest: string | null, after: CloudVersions): number {
  const found = newest === null ? -1 : after.versions.findIndex((version) => version.id === newest);
  return found === -1 ? after.versions.length : found;
}

// The versions kept since the check that another computer may have saved and this computer's
// replacement superseded unseen: all but the oldest, which the check saw. Each comes down beside
// the file as a cloud copy, unless it holds the local bytes, this computer's own. How many were
// found to hold other bytes, or null when one could not come down.
async function keep_others(pass: Pass, remoteId: string, local: LocalEntry | undefined, rel: string, versions: { id: string }[]): Promise<number | null> {
  let kept = 0;
  for (const version of versions) {
    const copy = await free_copy_path(pass, rel, new Set());
    const placed = await download(pass, remoteId, rel, copy?.absPath, null, version.id);
    if (placed === null) return null;
    const same = local ? await pass.deps.host.same_content(local.absPath, placed.path).catch(() => null) : null;
    // This computer's own bytes, whether or not the probe can go again.
    if (same === true) {
      await remove_quietly(pass, placed);
      continue;
    }
    // A comparison that could not be made (the local file gone or unreadable) leaves the copy but
    // tells nothing of whose the current version is.
    if (same === false) kept += 1;
  }
  return kept;
}

interface Replaced {
  // The version this computer's replacement made, "" when it cannot be told.
  version: string;
  // Set when what the replacement superseded could not be looked at: see SyncNode.checkFrom.
  checkFrom?: string;
}

// When no other replacement came between the check and now, the current version is this one's.
// When one did, the bytes tell the order: a kept version holding other bytes than the local file's
// is the other computer's, superseded unseen by this one, and stays as a cloud copy; with just the
// two, the current version is then this computer's. Otherwise the current version is someone's
// save after this one, which the next pass compares and brings down.
async function version_replaced(pass: Pass, remoteId: string, local: LocalEntry, before: BeforeReplace, after: CloudVersions | "gone" | null): Promise<Replaced> {
  if (after === "gone") return { version: "" };
  if (after === null) return { version: "", checkFrom: before.newest ?? "" };
  const since = kept_since(before.newest, after);
  if (since <= 1) return { version: since === 1 ? current_of(after, local.size) : "" };
  const kept = await keep_others(pass, remoteId, local, local.rel, after.versions.slice(0, since - 1));
  if (kept === null) return { version: "", checkFrom: before.newest ?? "" };
  return { version: since === 2 && kept === 1 ? current_of(after, local.size) : "" };
}

// The local file as the new content of its cloud file; "failed" with what to check later when the
// replacement may have landed all the same (its answer was lost), or "gone" when the cloud no
// longer has the file (the local one then goes up as a new file).
async function replace_in_cloud(pass: Pass, node: SyncNode, local: LocalEntry): Promise<Replaced | { failed: Pick<Replaced, "checkFrom"> } | "gone"> {
  const before = await check_before_replace(pass, node, local);
  if (before === "failed") return { failed: {} };
  let gone = false;
  const replace = async () => {
    try {
      await pass.deps.host.replace_sync(pass.token, node.remoteId, local.absPath, split_rel_path(local.rel).name);
    } catch (error) {
      if (error !== "not_found") throw error;
      gone = true;
    }
  };
  if (!(await attempt(pass, replace))) return { failed: { checkFrom: before.newest ?? "" } };
  if (gone) return "gone";
  return version_replaced(pass, node.remoteId, local, before, await read_versions(pass, node.remoteId));
}

// A replacement of an earlier pass whose outcome could not be looked at is looked at now, before
// anything else of the pass acts on the file: versions from elsewhere it may have superseded come
// down beside the file. One that still cannot be looked at holds the file for this pass.
export async function finish_replacement_checks(pass: Pass): Promise<void> {
  for (const [key, node] of pass.nodes) {
    if (node.checkFrom === undefined) continue;
    checkpoint(pass);
    const version = await looked_at(pass, key, node, node.checkFrom);
    if (version === null) {
      pass.held.add(key);
      pass.unfetched.add(node.remoteId);
      pass.failed_sends += 1;
    } else set_node(pass, key, { ...node, remoteUpdatedAt: version, checkFrom: undefined });
  }
  await save_nodes(pass);
}

// The version the node records once its replacement is looked at; null while it cannot be. Only a
// replacement known to have landed (its version recorded as "") may take the current version for
// its own, as it would have just after it landed, and only while the local file still holds what
// it sent.
async function looked_at(pass: Pass, key: string, node: SyncNode, from: string): Promise<string | null> {
  const now = await read_versions(pass, node.remoteId);
  if (now === null) return null;
  if (now === "gone") return node.remoteUpdatedAt;
  // Only a local file as the replacement sent it tells this computer's bytes from another's.
  const local = pass.local.get(key);
  const sent = local && !local_changed(local, node) ? local : undefined;
  const since = kept_since(from || null, now);
  const kept = since < 2 ? 0 : await keep_others(pass, node.remoteId, sent, key, now.versions.slice(0, since - 1));
  if (kept === null) return null;
  const made = sent !== undefined && node.remoteUpdatedAt === "" && (since === 1 || (since === 2 && kept === 1));
  return made ? current_of(now, node.size) : node.remoteUpdatedAt;
}

async function upload_new(pass: Pass, key: string, local: LocalEntry): Promise<boolean> {
  const { relDir, name } = split_rel_path(local.rel);
  let remoteId = "";
  const upload = async () => void (remoteId = (await pass.deps.host.upload_sync(pass.token, local.absPath, relDir, name)) ?? "");
  if (!(await attempt(pass, upload))) return false;
  set_node(pass, key, { remoteId, remoteUpdatedAt: version_uploaded(await read_versions(pass, remoteId), local.size), ...stamp_of(local) });
  return true;
}

// A replacement whose answer was lost may have landed over a save made elsewhere: it is looked at
// at once, while the cloud file is still there to show its versions (one deleted elsewhere before
// the next pass shows none); only a look that fails is owed to the next pass.
async function look_after_lost_answer(pass: Pass, key: string, node: SyncNode, from: string): Promise<void> {
  const version = await looked_at(pass, key, node, from);
  set_node(pass, key, version === null ? { ...node, checkFrom: from } : { ...node, remoteUpdatedAt: version, checkFrom: undefined });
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
  // A failed send may still owe a look at what it superseded.
  await save_nodes(pass);
}
