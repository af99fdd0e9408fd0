// Which cloud version each download of a pass fetched. A download takes whatever the file holds
// when it runs, which is newer than the feed's entry when someone saved the file in between.
import { same_as_cloud } from "./copies";
import { local_changed, node_changed, save_nodes, type Pass } from "./pass_state";
import { SYNC_FEED_MAX_PAGES, SYNC_PAGE_SIZE, UNKNOWN_VERSION, type DriveChange, type SyncNode } from "./types";

export interface Fetched {
  key: string;
  id: string;
  // The feed's entry the download was made for.
  updatedAt: string;
}

// `key` now records the feed's version of `change`, as a download of it fetched.
export function note_fetched(pass: Pass, key: string, change: DriveChange): void {
  pass.fetches.push({ key, id: change.id, updatedAt: change.updatedAt });
}

// The latest change of each cloud file changed after the feed was read; null when the feed cannot
// be read.
async function changed_since(pass: Pass, since: string): Promise<Map<string, DriveChange> | null> {
  const latest = new Map<string, DriveChange>();
  let cursor = since;
  try {
    for (let pages = 0; pages < SYNC_FEED_MAX_PAGES; pages += 1) {
      const page = await pass.deps.cloud.list_changes(cursor, SYNC_PAGE_SIZE);
      for (const change of page.changes) if (change.type !== "folder" && change.op !== "delete") latest.set(change.id, change);
      if (!page.hasMore || !page.nextCursor || page.nextCursor === cursor) return latest;
      cursor = page.nextCursor;
    }
  } catch {
    // as unread
  }
  return null;
}

// Whether the bytes that came down are the cloud file's latest: its current content comes down
// beside them and is compared. The feed shows each file's latest change only, so neither sizes
// nor order can tell which of the versions saved meanwhile a download fetched.
async function fetched_the_latest(pass: Pass, key: string, latest: DriveChange, node: SyncNode): Promise<boolean> {
  const local = pass.local.get(key);
  if (!local || local_changed(local, node)) return false;
  return same_as_cloud(pass, latest, local.rel, local.absPath);
}

// A node whose cloud file changed after the feed was read records its latest version when the
// bytes that came down are that version's, and otherwise no version: its next change is then
// compared by content. Unread, the feed's versions stay: a newer one then only comes down again or
// stands beside a local edit, and nothing is lost.
export async function settle_fetched_versions(pass: Pass, since: string | null): Promise<void> {
  if (pass.fetches.length === 0 || since === null) return;
  const changed = await changed_since(pass, since);
  if (changed === null) return;
  for (const fetched of pass.fetches) {
    const node = pass.nodes.get(fetched.key);
    const latest = changed.get(fetched.id);
    if (!node || latest === undefined || node.remoteId !== fetched.id || node.remoteUpdatedAt !== fetched.updatedAt) continue;
    node.remoteUpdatedAt = (await fetched_the_latest(pass, fetched.key, latest, node)) ? latest.updatedAt : UNKNOWN_VERSION;
    node_changed(pass);
  }
  await save_nodes(pass);
}
