// Clean-up: the largest files, sets of files with the same content, and moving the extra copies
// of a set to the Trash (the oldest copy always stays).
import crypto from "node:crypto";
import fs from "node:fs";
import { authenticate } from "../accounts.ts";
import { objectFile } from "../blobs.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { isPro } from "../plans.ts";
import { persist, type Service } from "../service.ts";
import { deleteTree, fileRecord, getFile, liveItems } from "../storage.ts";
import { checkShape } from "../validate.ts";
import type { Account, Item } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

const BIGGEST_DEFAULT = 50;
const BIGGEST_MAX = 200;
export const PRO_ONLY_TEXT = "Reclaiming duplicates needs a Pro plan";
export const NOT_A_COPY_TEXT = "Only extra copies of a duplicate set can be reclaimed";

function readLimit(query: URLSearchParams): number {
  const text = query.get("limit");
  if (text === null) return BIGGEST_DEFAULT;
  const limit = Number(text);
  if (!/^\d+$/.test(text) || limit < 1 || limit > BIGGEST_MAX) throw new HttpError(400, `limit must be an integer from 1 to ${BIGGEST_MAX}`);
  return limit;
}

async function biggest({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const limit = readLimit(ex.url.searchParams);
  const files = liveItems(svc, account.id)
    .filter((i) => i.type === "file")
    .sort((a, b) => b.size - a.size || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .slice(0, limit);
  replyJson(ex, 200, { files: files.map(fileRecord) });
}

// Stored objects never change under their key, so a key's digest holds for the whole run.
const digests = new Map<string, string>();

function contentDigest(svc: Service, item: Item): string {
  const file = objectFile(svc.blobDir, item.contentKey!);
  let digest = digests.get(file);
  if (digest === undefined) {
    digest = crypto.createHash("sha256").update(fs.readFileSync(file)).digest("hex");
    digests.set(file, digest);
  }
  return digest;
}

function oldestFirst(a: Item, b: Item): number {
  return a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : a.seq - b.seq;
}

/** Sets of two or more live files with equal bytes, each oldest first; empty files are no waste. */
export function duplicateSets(svc: Service, account: Account): Item[][] {
  const bySize = new Map<number, Item[]>();
  for (const item of liveItems(svc, account.id)) {
    if (item.type !== "file" || item.size === 0 || item.contentKey === null) continue;
    bySize.set(item.size, [...(bySize.get(item.size) ?? []), item]);
  }
  const sets: Item[][] = [];
  for (const sameSize of bySize.values()) {
    if (sameSize.length < 2) continue;
    const byContent = new Map<string, Item[]>();
    for (const item of sameSize) {
      const digest = contentDigest(svc, item);
      byContent.set(digest, [...(byContent.get(digest) ?? []), item]);
    }
    for (const set of byContent.values()) if (set.length > 1) sets.push(set.sort(oldestFirst));
  }
  const wasted = (set: Item[]) => set[0]!.size * (set.length - 1);
  return sets.sort((a, b) => wasted(b) - wasted(a) || oldestFirst(a[0]!, b[0]!));
}

async function duplicates({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const groups = duplicateSets(svc, account).map((set) => ({
    files: set.map((item, index) => ({ id: item.id, name: item.name, keep: index === 0 })),
    size: set[0]!.size,
    wasted: set[0]!.size * (set.length - 1),
  }));
  replyJson(ex, 200, {
    isPro: isPro(account),
    groups,
    totalWasted: groups.reduce((sum, g) => sum + g.wasted, 0),
    sets: groups.length,
  });
}

/** Every id must be an extra copy of a set as the service sees it now; nothing moves otherwise. */
async function reclaim({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { ids: { type: "stringArray" } });
  if (!isPro(account)) throw new HttpError(403, PRO_ONLY_TEXT);
  const ids = [...new Set(body.ids as string[])];
  const files = ids.map((id) => getFile(svc, account, id));
  const extras = new Set(duplicateSets(svc, account).flatMap((set) => set.slice(1).map((item) => item.id)));
  if (files.some((file) => !extras.has(file.id))) throw new HttpError(400, NOT_A_COPY_TEXT);
  for (const file of files) deleteTree(svc, account, file);
  persist(svc);
  replyJson(ex, 200, { reclaimed: files.length, freed: files.reduce((sum, f) => sum + f.size, 0) });
}

export const cleanupRoutes: Route[] = [
  { method: "GET", pattern: "/storage/biggest", handler: biggest },
  { method: "GET", pattern: "/storage/duplicates", handler: duplicates },
  { method: "POST", pattern: "/storage/duplicates/reclaim", handler: reclaim },
];
