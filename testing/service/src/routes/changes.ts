// The change feed: every item's latest change in order (or, under a fault rule, every change),
// read in pages after an opaque cursor.
import { HttpError, replyJson } from "../http.ts";
import { authenticate } from "../accounts.ts";
import { feedPage } from "../account_index.ts";
import type { Item } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

const DEFAULT_LIMIT = 100;
const MAX_LIMIT = 1000;

// Cursors are base64 starting with "+/+/", so a client that does not encode its query is caught.
const CURSOR_MAGIC = Buffer.from([0xfb, 0xff, 0xbf]);

export function encodeCursor(seq: number): string {
  return Buffer.concat([CURSOR_MAGIC, Buffer.from(String(seq))]).toString("base64");
}

function decodeCursor(cursor: string): number {
  const bytes = Buffer.from(cursor, "base64");
  const digits = bytes.subarray(CURSOR_MAGIC.length).toString("latin1");
  const valid = bytes.subarray(0, CURSOR_MAGIC.length).equals(CURSOR_MAGIC) && /^\d+$/.test(digits);
  if (!valid || encodeCursor(Number(digits)) !== cursor) throw new HttpError(400, "Invalid cursor");
  return Number(digits);
}

function parseLimit(text: string | null): number {
  if (text === null) return DEFAULT_LIMIT;
  const limit = Number(text);
  if (!/^\d+$/.test(text) || limit < 1 || limit > MAX_LIMIT) {
    throw new HttpError(400, `limit must be an integer from 1 to ${MAX_LIMIT}`);
  }
  return limit;
}

export function changeRecord(item: Item): object {
  return {
    type: item.type,
    op: item.deleted ? "delete" : "upsert",
    id: item.id,
    parentId: item.parentId,
    name: item.name,
    size: item.type === "file" ? item.size : null,
    updatedAt: item.updatedAt,
  };
}

async function changes({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const since = ex.url.searchParams.get("since");
  const after = since === null ? 0 : decodeCursor(since);
  const limit = parseLimit(ex.url.searchParams.get("limit"));
  const { changes: page, more } = feedPage(svc.state, account.id, after, limit, ex.fault?.feedHistory === true);
  if (ex.fault?.repeatCursor) {
    // A broken feed: the same cursor again and again, always promising more.
    replyJson(ex, 200, { changes: page.map(changeRecord), nextCursor: since ?? encodeCursor(0), hasMore: true });
    return;
  }
  const last = page.length > 0 ? page[page.length - 1]!.seq : after;
  replyJson(ex, 200, {
    changes: page.map(changeRecord),
    nextCursor: encodeCursor(last),
    hasMore: more,
  });
}

export const changeRoutes: Route[] = [{ method: "GET", pattern: "/storage/changes", handler: changes }];
