// A local edit going up over its cloud file. The service replaces unconditionally, so the cloud
// file's versions are looked at before and after: a version saved elsewhere that the replacement
// superseded unseen comes down beside the file as a cloud copy, and a look that cannot be made is
// owed, and made before anything else of a later pass acts on the file.
import { current_of, kept_since, read_versions } from "./cloud_versions";
import { download, free_copy_path, remove_quietly, same_bytes, type CloudSource } from "./copies";
import { attempt } from "./failures";
import { split_rel_path } from "./names";
import { checkpoint, local_changed, save_nodes, set_node, type LocalEntry, type Pass } from "./pass_state";
import type { CloudVersions, SyncNode } from "./types";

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
  if (now.current.updatedAt !== node.remoteUpdatedAt && !(await kept_beside(pass, { id: node.remoteId, size: now.current.size }, local))) return "failed";
  return { newest: now.versions[0]?.id ?? null };
}

async function kept_beside(pass: Pass, current: CloudSource, local: LocalEntry): Promise<boolean> {
  const copy = await free_copy_path(pass, local.rel, new Set());
  const placed = await download(pass, current, local.rel, copy?.absPath, null);
  if (placed === null) return false;
  if (await same_bytes(pass, local.absPath, placed.path)) await remove_quietly(pass, placed);
  return true;
}

// The versions kept since the check that another computer may have saved and this computer's
// replacement superseded unseen: all but the oldest, which the check saw. Each comes down beside
// the file as a cloud copy, unless it holds the local bytes, this computer's own. How many were
// found to hold other bytes, or null when one could not come down.
async function keep_others(pass: Pass, remoteId: string, local: LocalEntry | undefined, rel: string, versions: { id: string; size: number }[]): Promise<number | null> {
  let kept = 0;
  for (const version of versions) {
    const copy = await free_copy_path(pass, rel, new Set());
    const placed = await download(pass, { id: remoteId, size: version.size, versionId: version.id }, rel, copy?.absPath, null);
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

// What the versions kept since the look before a replacement show: the current version when it
// is the replacement's own, "" when that cannot be told, null when a superseded version could not
// come down. When no other replacement came between the look and now, the current version is this
// one's. When one did, the bytes tell the order: a kept version holding other bytes than the file
// as it was sent (`sent`) is the other computer's, superseded unseen by this one, and stays as a
// cloud copy; with just the two, the current version is then this computer's. Otherwise the
// current version is someone's save after this one, which a later pass compares and brings down.
async function replacement_seen(pass: Pass, remoteId: string, sent: LocalEntry | undefined, rel: string, newest: string | null, now: CloudVersions, size: number): Promise<string | null> {
  const since = kept_since(newest, now);
  const kept = since < 2 ? 0 : await keep_others(pass, remoteId, sent, rel, now.versions.slice(0, since - 1));
  if (kept === null) return null;
  const made = sent !== undefined && (since === 1 || (since === 2 && kept === 1));
  return made ? current_of(now, size) : "";
}

// The version this computer's replacement made, or the look it still owes.
async function version_replaced(pass: Pass, remoteId: string, local: LocalEntry, before: BeforeReplace, after: CloudVersions | "gone" | null): Promise<Replaced> {
  if (after === "gone") return { version: "" };
  const version = after === null ? null : await replacement_seen(pass, remoteId, local, local.rel, before.newest, after, local.size);
  return version === null ? { version: "", checkFrom: before.newest ?? "" } : { version };
}

// The local file as the new content of its cloud file; "failed" with what to check later when the
// replacement may have landed all the same (its answer was lost), or "gone" when the cloud no
// longer has the file (the local one then goes up as a new file).
export async function replace_in_cloud(pass: Pass, node: SyncNode, local: LocalEntry): Promise<Replaced | { failed: Pick<Replaced, "checkFrom"> } | "gone"> {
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
  const local = pass.local.get(key);
  const sent = local && !local_changed(local, node) ? local : undefined;
  const version = await replacement_seen(pass, node.remoteId, sent, key, from || null, now, node.size);
  if (version === null) return null;
  return node.remoteUpdatedAt === "" ? version : node.remoteUpdatedAt;
}

// A replacement whose answer was lost may have landed over a save made elsewhere: it is looked at
// at once, while the cloud file is still there to show its versions (one deleted elsewhere before
// the next pass shows none); only a look that fails is owed to the next pass.
export async function look_after_lost_answer(pass: Pass, key: string, node: SyncNode, from: string): Promise<void> {
  const version = await looked_at(pass, key, node, from);
  set_node(pass, key, version === null ? { ...node, checkFrom: from } : { ...node, remoteUpdatedAt: version, checkFrom: undefined });
}
