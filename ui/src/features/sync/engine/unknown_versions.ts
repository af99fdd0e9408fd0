// Cloud versions the node map does not know (a look after an upload or a replacement could not be
// made, or a download fetched a version the feed did not name) are learned at the pass's first
// chance, before anything acts on the file: without one, a deletion made here could not be sent,
// and a cloud change could not be told from this computer's own.
import { read_versions } from "./cloud_versions";
import { same_as_cloud } from "./copies";
import { unsettled } from "./journal";
import { checkpoint, local_changed, save_nodes, set_node, type Pass } from "./pass_state";
import { UNKNOWN_VERSION, version_known, type CloudVersions, type SyncNode, type Version } from "./types";

// The cloud's current version is the one this path is in step with when the local file, unchanged
// since, holds its bytes; or, for this computer's own upload, while the cloud keeps no earlier
// version of the file (nobody has saved over it).
async function learned(pass: Pass, key: string, node: SyncNode, now: CloudVersions): Promise<Version> {
  if (node.uploaded && now.versions.length === 0) return now.current.updatedAt;
  const local = pass.local.get(key);
  if (!local || local_changed(local, node) || now.current.size !== local.size) return UNKNOWN_VERSION;
  const same = await same_as_cloud(pass, { id: node.remoteId, size: local.size }, local.rel, local.absPath);
  return same ? now.current.updatedAt : UNKNOWN_VERSION;
}

export async function learn_unknown_versions(pass: Pass): Promise<void> {
  for (const [key, node] of [...pass.nodes]) {
    // A look owed after a replacement learns its version itself (replacements.ts).
    if (!node.remoteId || version_known(node.remoteUpdatedAt) || node.checkFrom !== undefined) continue;
    if (pass.held.has(key) || unsettled(pass, key)) continue;
    checkpoint(pass);
    const now = await read_versions(pass, node.remoteId);
    if (now === null || now === "gone") continue;
    const version = await learned(pass, key, node, now);
    if (version_known(version)) set_node(pass, key, { ...node, remoteUpdatedAt: version, uploaded: undefined });
  }
  await save_nodes(pass);
}
