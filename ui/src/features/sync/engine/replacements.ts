// A local edit going up over its cloud file. The service replaces unconditionally, so the cloud
// file's versions are looked at before and after: a version saved elsewhere that the replacement
// superseded unseen comes down beside the file as a cloud copy, and a look that cannot be made is
// owed, and made before anything else of a later pass acts on the file.
import { current_of, kept_since, read_versions } from "./cloud_versions";
import { download_beside, remove_quietly, same_as_cloud, same_bytes, type CloudSource } from "./copies";
import { attempt } from "./failures";
import { intend } from "./journal";
import { split_rel_path } from "./names";
import { checkpoint, local_changed, save_nodes, set_node, stamp_of, stamps_differ, type LocalEntry, type Pass } from "./pass_state";
import { UNKNOWN_VERSION, version_known, type CloudVersions, type SyncIntent, type SyncNode, type Version } from "./types";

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
  const placed = await download_beside(pass, current, local.rel, new Set(), local.absPath);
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
    const placed = await download_beside(pass, { id: remoteId, size: version.size, versionId: version.id }, rel, new Set(), local?.absPath ?? "");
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
  // The version this computer's replacement made, UNKNOWN_VERSION when it cannot be told.
  version: Version;
  // Set when what the replacement superseded could not be looked at: see SyncNode.checkFrom.
  checkFrom?: string;
}

// What the versions kept since the look before a replacement show: the current version when it
// is the replacement's own, UNKNOWN_VERSION when that cannot be told, null when a superseded
// version could not come down. When no other replacement came between the look and now, the current version is this
// one's. When one did, the bytes tell the order: a kept version holding other bytes than the file
// as it was sent (`sent`) is the other computer's, superseded unseen by this one, and stays as a
// cloud copy; with just the two, the current version is then this computer's. Otherwise the
// current version is someone's save after this one, which a later pass compares and brings down.
async function replacement_seen(pass: Pass, remoteId: string, sent: LocalEntry | undefined, rel: string, newest: string | null, now: CloudVersions, size: number): Promise<{ seen: Version } | null> {
  const since = kept_since(newest, now);
  const kept = since < 2 ? 0 : await keep_others(pass, remoteId, sent, rel, now.versions.slice(0, since - 1));
  if (kept === null) return null;
  const made = sent !== undefined && (since === 1 || (since === 2 && kept === 1));
  return { seen: made ? current_of(now, size) : UNKNOWN_VERSION };
}

// The version this computer's replacement made, or the look it still owes.
async function version_replaced(pass: Pass, remoteId: string, local: LocalEntry, before: BeforeReplace, after: CloudVersions | "gone" | null): Promise<Replaced> {
  if (after === "gone") return { version: UNKNOWN_VERSION };
  const seen = after === null ? null : await replacement_seen(pass, remoteId, local, local.rel, before.newest, after, local.size);
  return seen === null ? { version: UNKNOWN_VERSION, checkFrom: before.newest ?? "" } : { version: seen.seen };
}

// The local file as the new content of its cloud file; "failed" with what to check later when the
// replacement may have landed all the same (its answer was lost), or "gone" when the cloud no
// longer has the file (the local one then goes up as a new file). The replacement's intent is
// written before it is sent; the caller clears it once the outcome is recorded.
export async function replace_in_cloud(
  pass: Pass,
  key: string,
  node: SyncNode,
  local: LocalEntry,
): Promise<{ intent?: SyncIntent; outcome: Replaced | { failed: Pick<Replaced, "checkFrom"> } | "gone" }> {
  const before = await check_before_replace(pass, node, local);
  if (before === "failed") return { outcome: { failed: {} } };
  const intent: SyncIntent = { kind: "replace", key, remoteId: node.remoteId, from: before.newest ?? "", sent: stamp_of(local) };
  await intend(pass, intent);
  return { intent, outcome: await replace_now(pass, node, local, before) };
}

async function replace_now(pass: Pass, node: SyncNode, local: LocalEntry, before: BeforeReplace): Promise<Replaced | { failed: Pick<Replaced, "checkFrom"> } | "gone"> {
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
      pass.looks_failed += 1;
    } else set_node(pass, key, { ...node, remoteUpdatedAt: version.seen, checkFrom: undefined });
  }
  await save_nodes(pass);
}

// The version the node records once its replacement is looked at; null while it cannot be. Only a
// replacement known to have landed (its version recorded as unknown) may take the current version
// for its own, as it would have just after it landed, and only while the local file still holds
// what it sent.
async function looked_at(pass: Pass, key: string, node: SyncNode, from: string): Promise<{ seen: Version } | null> {
  const now = await read_versions(pass, node.remoteId);
  if (now === null) return null;
  if (now === "gone") return { seen: node.remoteUpdatedAt };
  const local = pass.local.get(key);
  const sent = local && !local_changed(local, node) ? local : undefined;
  const seen = await replacement_seen(pass, node.remoteId, sent, key, from || null, now, node.size);
  if (seen === null) return null;
  return version_known(node.remoteUpdatedAt) ? { seen: node.remoteUpdatedAt } : seen;
}

// A replacement whose answer was lost may have landed over a save made elsewhere: it is looked at
// at once, while the cloud file is still there to show its versions (one deleted elsewhere before
// the next pass shows none); only a look that fails is owed to the next pass.
export async function look_after_lost_answer(pass: Pass, key: string, node: SyncNode, from: string): Promise<void> {
  const version = await looked_at(pass, key, node, from);
  set_node(pass, key, version === null ? { ...node, checkFrom: from } : { ...node, remoteUpdatedAt: version.seen, checkFrom: undefined });
}

// A replacement left by a pass that ended before its outcome was recorded: whether it landed is
// not known. The versions kept since its look show what came after it: each that holds other bytes
// than the file sent is someone else's save and comes down beside the file; the current version is
// taken as this computer's only when its bytes are the file sent. Otherwise the node stays as it
// was, so the pass compares the cloud file with the local one as for any change on both sides.
// Whether the intent is settled.
export async function finish_replace_intent(pass: Pass, intent: Extract<SyncIntent, { kind: "replace" }>): Promise<boolean> {
  const node = pass.nodes.get(intent.key);
  if (!node || node.remoteId !== intent.remoteId || !stamps_differ(intent.sent, node)) return true;
  const now = await read_versions(pass, intent.remoteId);
  if (now === "gone") return true;
  if (now === null) return false;
  const since = kept_since(intent.from || null, now);
  if (since === 0) return true;
  const local = pass.local.get(intent.key);
  const sent = local && !stamps_differ(local, intent.sent) ? local : undefined;
  if ((await keep_others(pass, intent.remoteId, sent, intent.key, now.versions.slice(0, since - 1))) === null) return false;
  if (sent && now.current.size === sent.size && (await same_as_cloud(pass, { id: intent.remoteId, size: sent.size }, sent.rel, sent.absPath))) {
    set_node(pass, intent.key, { ...node, remoteUpdatedAt: now.current.updatedAt, ...stamp_of(sent), checkFrom: undefined });
  }
  return true;
}
