// Photos and Memories: the account's pictures and videos page by page, newest first, and the
// groups of those taken on this day in earlier years.
import { authenticate } from "../accounts.ts";
import { HttpError, replyJson } from "../http.ts";
import { presign } from "../presign.ts";
import { isWithin, liveItems } from "../storage.ts";
import { settingsOf } from "./memories.ts";
import type { Account, Item } from "../state.ts";
import type { Service } from "../service.ts";
import type { Route, RouteContext } from "../router.ts";

export const PHOTO_PAGE_SIZE = 50;
const MEMORY_GROUP_FILES = 12;

type Captured = Item & { capturedAt?: string };

/** When the picture was taken; without a recorded time, when it was added. */
export function capturedAt(item: Item): string {
  return (item as Captured).capturedAt ?? item.createdAt;
}

export function setCapturedAt(item: Item, when: string): void {
  (item as Captured).capturedAt = when;
}

function isMedia(item: Item): boolean {
  const mime = item.mimeType ?? "";
  return item.type === "file" && item.contentKey !== null && (mime.startsWith("image/") || mime.startsWith("video/"));
}

/** Newest first; equal times by id, so a cursor of (time, id) names one place in the order. */
function newestFirst(a: Item, b: Item): number {
  const ta = capturedAt(a);
  const tb = capturedAt(b);
  if (ta !== tb) return ta < tb ? 1 : -1;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

function mediaOf(svc: Service, account: Account): Item[] {
  return liveItems(svc, account.id).filter(isMedia).sort(newestFirst);
}

function mediaRecord(svc: Service, account: Account, item: Item): { id: string; name: string; mimeType: string; url: string } {
  return { id: item.id, name: item.name, mimeType: item.mimeType!, url: presign(svc, "GET", item.contentKey!, account.urlTtlSeconds) };
}

function readCursor(query: URLSearchParams): { ts: string; id: string } | null {
  const ts = query.get("cursorTs");
  const id = query.get("cursorId");
  if (ts === null && id === null) return null;
  if (ts === null || id === null || Number.isNaN(Date.parse(ts))) throw new HttpError(400, "cursorTs and cursorId must be given together, cursorTs as an ISO 8601 date");
  return { ts, id };
}

function afterCursor(cursor: { ts: string; id: string }): (item: Item) => boolean {
  return (item) => {
    const ts = capturedAt(item);
    return ts < cursor.ts || (ts === cursor.ts && item.id < cursor.id);
  };
}

async function photos({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const cursor = readCursor(ex.url.searchParams);
  const all = mediaOf(svc, account);
  const rest = cursor === null ? all : all.filter(afterCursor(cursor));
  const page = rest.slice(0, PHOTO_PAGE_SIZE);
  const last = page[page.length - 1];
  const more = rest.length > page.length && last !== undefined;
  replyJson(ex, 200, {
    items: page.map((item) => ({ ...mediaRecord(svc, account, item), capturedAt: capturedAt(item) })),
    nextCursor: more ? { ts: capturedAt(last), id: last.id } : null,
  });
}

/** What Memories may show: not hidden by date, not inside a hidden folder. */
function shownInMemories(svc: Service, account: Account): (item: Item) => boolean {
  const settings = settingsOf(svc, account);
  return (item) =>
    (settings.hideBefore === null || capturedAt(item) >= new Date(settings.hideBefore).toISOString()) &&
    !settings.excludedFolderIds.some((folderId) => isWithin(svc, item.parentId, folderId));
}

const DAY_FORMAT = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" });

/** One group per earlier year holding pictures taken on today's month and day (UTC). */
async function memories({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const today = new Date();
  const shown = shownInMemories(svc, account);
  const byYear = new Map<number, Item[]>();
  for (const item of mediaOf(svc, account)) {
    const taken = new Date(capturedAt(item));
    const sameDay = taken.getUTCMonth() === today.getUTCMonth() && taken.getUTCDate() === today.getUTCDate();
    if (!sameDay || taken.getUTCFullYear() >= today.getUTCFullYear() || !shown(item)) continue;
    const year = taken.getUTCFullYear();
    byYear.set(year, [...(byYear.get(year) ?? []), item]);
  }
  const groups = [...byYear.entries()]
    .sort(([a], [b]) => b - a)
    .map(([year, items]) => ({
      key: `${year}-${String(today.getUTCMonth() + 1).padStart(2, "0")}-${String(today.getUTCDate()).padStart(2, "0")}`,
      yearsAgo: today.getUTCFullYear() - year,
      subtitle: DAY_FORMAT.format(new Date(capturedAt(items[0]!))),
      count: items.length,
      files: items.slice(0, MEMORY_GROUP_FILES).map((item) => mediaRecord(svc, account, item)),
    }));
  replyJson(ex, 200, groups);
}

export const photoRoutes: Route[] = [
  { method: "GET", pattern: "/storage/memories", handler: memories },
  { method: "GET", pattern: "/storage/memories/photos", handler: photos },
];
