// This PC's side of a pass: files deleted here, and new or edited files.
import { local_path, split_rel_path } from "./names";
import { checkpoint, save_nodes, type Pass } from "./pass_state";
import { SYNC_DELETE_LIMIT, SYNC_TEXT } from "./types";

function parent_of(absPath: string): string {
  return absPath.slice(0, absPath.lastIndexOf("/")) || "/";
}

// Gone for sure: the file is not there and its folder can be searched. A file the listing never
// reports (a folder the walk skips or cannot read) fails one of the two and is kept.
async function really_gone(pass: Pass, key: string): Promise<boolean> {
  const absPath = local_path(pass.root, key);
  if (absPath === null) return false;
  const { path_exists } = pass.deps.host;
  if (await path_exists(absPath)) return false;
  return path_exists(`${parent_of(absPath)}/.`);
}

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
    if (node.remoteId && !pass.local.has(key)) candidates.push(key);
  }
  if (candidates.length === 0) return null;
  if (first_listing_empty) return SYNC_TEXT.guard(candidates.length);
  const missing: string[] = [];
  for (const key of candidates) {
    checkpoint(pass);
    const node = pass.nodes.get(key)!;
    if (held_elsewhere(pass, key, node.remoteId)) pass.nodes.delete(key);
    else if (await really_gone(pass, key)) missing.push(key);
  }
  if (missing.length > SYNC_DELETE_LIMIT) return SYNC_TEXT.guard(missing.length);
  for (const key of missing) {
    checkpoint(pass);
    try {
      await pass.deps.cloud.delete_file(pass.nodes.get(key)!.remoteId);
      pass.nodes.delete(key);
    } catch {
      // tried again next pass
    }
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
    try {
      if (node?.remoteId) {
        await host.replace_sync(pass.token, node.remoteId, local.absPath, name);
        const remoteUpdatedAt = await version_sent(pass, node.remoteId, local.size);
        pass.nodes.set(key, { remoteId: node.remoteId, remoteUpdatedAt, size: local.size, mtime: local.mtime });
      } else if (remote) {
        // The same file only when the sizes agree; anything else is left for the next pass.
        if (remote.size !== local.size) continue;
        pass.nodes.set(key, { remoteId: remote.id, remoteUpdatedAt: remote.updatedAt, size: local.size, mtime: local.mtime });
      } else if (pass.selection.mode === "all") {
        const remoteId = (await host.upload_sync(pass.token, local.absPath, relDir, name)) ?? "";
        const remoteUpdatedAt = await version_sent(pass, remoteId, local.size);
        pass.nodes.set(key, { remoteId, remoteUpdatedAt, size: local.size, mtime: local.mtime });
      }
    } catch {
      continue;
    }
    await save_nodes(pass);
    pass.report({ state: "running", downloaded: total, total, message: SYNC_TEXT.uploading });
  }
}
