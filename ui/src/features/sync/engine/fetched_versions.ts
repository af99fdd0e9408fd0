// Which cloud version each download of a pass fetched. A download takes whatever the file holds
// when it runs, which is newer than the feed's entry when someone saved the file in between: the
// changes made since the feed was read tell which version came down.
import { node_changed, save_nodes, type Pass } from "./pass_state";
import { SYNC_FEED_MAX_PAGES, SYNC_PAGE_SIZE, type DriveChange } from "./types";

export interface Fetched {
  key: string;
  id: string;
  // The feed's entry the download was made for.
  updatedAt: string;
  feed_size: number | undefined;
  // The size of the bytes that came down.
  size: number;
}

type Version = { updatedAt: string; size: number | undefined };

// `key` now records the feed's version of `change`, for bytes of `size` that a download fetched.
export function note_fetched(pass: Pass, key: string, change: DriveChange, size: number): void {
  pass.fetches.push({ key, id: change.id, updatedAt: change.updatedAt, feed_size: change.size ?? undefined, size });
}

// The versions each cloud file went through after the feed was read, in order; null when the
// feed cannot be read.
async function versions_since(pass: Pass, since: string): Promise<Map<string, Version[]> | null> {
  const versions = new Map<string, Version[]>();
  let cursor = since;
  try {
    for (let pages = 0; pages < SYNC_FEED_MAX_PAGES; pages += 1) {
      const page = await pass.deps.cloud.list_changes(cursor, SYNC_PAGE_SIZE);
      for (const change of page.changes) {
        if (change.type === "folder" || change.op === "delete") continue;
        const list = versions.get(change.id) ?? [];
        list.push({ updatedAt: change.updatedAt, size: change.size ?? undefined });
        versions.set(change.id, list);
      }
      if (!page.hasMore || !page.nextCursor || page.nextCursor === cursor) return versions;
      cursor = page.nextCursor;
    }
  } catch {
    // as unread
  }
  return null;
}

// A node whose cloud file changed after the feed was read records the one version whose size the
// fetched bytes have, or no version at all when the sizes cannot tell: its next change is then
// compared by content. Unread, the feed's versions stay: a newer one then only comes down again or
// stands beside a local edit, and nothing is lost.
export async function settle_fetched_versions(pass: Pass, since: string | null): Promise<void> {
  if (pass.fetches.length === 0 || since === null) return;
  const later = await versions_since(pass, since);
  if (later === null) return;
  for (const fetched of pass.fetches) {
    const node = pass.nodes.get(fetched.key);
    const changed_since = later.get(fetched.id);
    if (!node || !changed_since || node.remoteId !== fetched.id || node.remoteUpdatedAt !== fetched.updatedAt) continue;
    const candidates = [{ updatedAt: fetched.updatedAt, size: fetched.feed_size }, ...changed_since];
    const matching = candidates.filter((version) => version.size === fetched.size);
    node.remoteUpdatedAt = matching.length === 1 ? matching[0]!.updatedAt : "";
    node_changed(pass);
  }
  await save_nodes(pass);
}
