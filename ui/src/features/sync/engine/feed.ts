// Reading the change feed of one pass: pages after the cursor, folded to each file's last change.
import type { DriveChange, FolderMap, SyncCloud } from "./types";
import { SYNC_FEED_MAX_PAGES, SYNC_PAGE_SIZE, SYNC_TEXT } from "./types";

export interface FeedRead {
  // Files whose last change in the feed keeps them, in the order they were first seen.
  live: DriveChange[];
  // Files whose last change in the feed deletes them, in feed order.
  deleted: DriveChange[];
  cursor: string | null;
}

// A file deleted and restored within one feed is live: only its last change counts.
export function fold_file_changes(changes: DriveChange[]): Pick<FeedRead, "live" | "deleted"> {
  const last = new Map<string, DriveChange>();
  for (const change of changes) {
    last.delete(change.id);
    last.set(change.id, change);
  }
  const first_seen = new Map<string, number>();
  changes.forEach((change, index) => first_seen.has(change.id) || first_seen.set(change.id, index));
  const folded = [...last.values()];
  const live = folded.filter((change) => change.op !== "delete");
  live.sort((a, b) => first_seen.get(a.id)! - first_seen.get(b.id)!);
  return { live, deleted: folded.filter((change) => change.op === "delete") };
}

// Pages through the feed, recording folders as it goes. A page that promises more without
// saying where it goes on would be asked for again for ever: it ends the pass instead. So does a
// feed that keeps promising more under new cursors, or a page of more changes than it was asked
// for, before their changes fill the page's memory.
export async function read_feed(
  cloud: SyncCloud,
  since: string | null,
  folders: FolderMap,
  stop_requested: () => boolean,
): Promise<FeedRead | "stopped"> {
  let cursor = since;
  const files: DriveChange[] = [];
  for (let pages = 1; ; pages += 1) {
    if (stop_requested()) return "stopped";
    const page = await cloud.list_changes(cursor, SYNC_PAGE_SIZE);
    // More than was asked for is no page of this feed, and no bound on what the pass holds.
    if (page.changes.length > SYNC_PAGE_SIZE) throw new Error(SYNC_TEXT.feed_failed);
    for (const change of page.changes) {
      if (change.type !== "folder") files.push(change);
      else if (change.op === "upsert") folders.set(change.id, { name: change.name, parentId: change.parentId ?? null });
    }
    const next = page.nextCursor || null;
    if (page.hasMore && (next === null || next === cursor)) throw new Error(SYNC_TEXT.feed_failed);
    if (page.hasMore && pages >= SYNC_FEED_MAX_PAGES) throw new Error(SYNC_TEXT.feed_endless);
    cursor = next;
    if (!page.hasMore) break;
  }
  return { ...fold_file_changes(files), cursor };
}
