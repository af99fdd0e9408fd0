// This PC's side of a pass: files deleted here, and new or edited files.
import { same_as_cloud } from "./copies";
import { attempt } from "./failures";
import { really_gone } from "./local_gone";
import { is_part_file, split_rel_path } from "./names";
import { checkpoint, save_nodes, type Pass } from "./pass_state";
import { SYNC_DELETE_LIMIT, SYNC_TEXT } from "./types";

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
    if (held_elsewhere(pass, key, node.remoteId)) pass.nodes.delete(key);
    else if (await really_gone(pass, key, searchable_above)) missing.push(key);
  }
  if (missing.length > SYNC_DELETE_LIMIT) return SYNC_TEXT.guard(missing.length);
  for (const key of missing) {
    checkpoint(pass);
    const { remoteId } = pass.nodes.get(key)!;
    // A failure keeps the node, so the next pass tries again.
    if (await attempt(pass, () => pass.deps.cloud.delete_file(remoteId))) pass.nodes.delete(key);
    else pass.failed_sends += 1;
  }
  await save_nodes(pass);
  return null;
}

// The cloud version this PC's upload just made. It counts only when the cloud file still has the
// size that went up: otherwise someone changed it since, and that change must not pass for ours.
// Empty when it cannot be learned, which leaves the size alone to recognise the upload.
async function version_sent(pass: Pass, remoteId: string, size: number): Promise<string> {
  if (!remoteId) return "";
  try {
    const now = await pass.deps.cloud.current_version(remoteId);
    return now.size === size && typeof now.updatedAt === "string" ? now.updatedAt : "";
  } catch {
    return "";
  }
}

type RemoteAtPath = { id: string; size?: number | null; updatedAt: string };

// New and edited local files go up; a local file outside a chosen selection stays local.
export async function send_local_changes(pass: Pass, remote_by_key: Map<string, RemoteAtPath>, total: number): Promise<void> {
  const { host } = pass.deps;
  for (const [key, local] of pass.local) {
    checkpoint(pass);
    const node = pass.nodes.get(key);
    if (node && node.size === local.size && node.mtime === local.mtime) continue;
    if (pass.held.has(key)) continue;
    const { relDir, name } = split_rel_path(local.rel);
    const remote = remote_by_key.get(key);
    const stamp = { size: local.size, mtime: local.mtime };
    if (node?.remoteId) {
      const { remoteId } = node;
      if (!(await attempt(pass, () => host.replace_sync(pass.token, remoteId, local.absPath, name)))) {
        pass.failed_sends += 1;
        continue;
      }
      pass.nodes.set(key, { remoteId, remoteUpdatedAt: await version_sent(pass, remoteId, local.size), ...stamp });
    } else if (remote) {
      // The same file only when the bytes agree; anything else is left alone.
      if (remote.size !== local.size || !(await same_as_cloud(pass, remote.id, local.rel, local.absPath))) continue;
      pass.nodes.set(key, { remoteId: remote.id, remoteUpdatedAt: remote.updatedAt, ...stamp });
    } else if (pass.selection.mode === "all") {
      let remoteId = "";
      const upload = async () => void (remoteId = (await host.upload_sync(pass.token, local.absPath, relDir, name)) ?? "");
      if (!(await attempt(pass, upload))) {
        pass.failed_sends += 1;
        continue;
      }
      pass.nodes.set(key, { remoteId, remoteUpdatedAt: await version_sent(pass, remoteId, local.size), ...stamp });
    }
    await save_nodes(pass);
    pass.report({ state: "running", downloaded: total, total, message: SYNC_TEXT.uploading });
  }
}
