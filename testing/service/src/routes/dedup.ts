// Deduplication: which content hashes the account already holds, and the hash of a new file.
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { authenticate } from "../accounts.ts";
import { persistRecord } from "../service.ts";
import { getFile, liveItems } from "../storage.ts";
import { checkShape } from "../validate.ts";
import type { Route, RouteContext } from "../router.ts";

const MAX_KEYS = 1000;
const HASH = /^[0-9a-f]{64}$/;

async function have({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { keys: { type: "stringArray" } });
  const keys = body.keys as string[];
  if (keys.length > MAX_KEYS) throw new HttpError(400, `keys must contain no more than ${MAX_KEYS} elements`);
  const held = new Set(liveItems(svc, account.id).map((i) => i.dedupKey));
  replyJson(ex, 200, { have: keys.filter((k) => held.has(k)) });
}

async function setKey({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { key: { type: "string" } });
  if (!HASH.test(body.key as string)) throw new HttpError(400, "key must be a 64-character lower-case hex hash");
  file.dedupKey = body.key as string;
  persistRecord(svc, "items", file.id);
  replyJson(ex, 201, { id: file.id, key: file.dedupKey });
}

export const dedupRoutes: Route[] = [
  { method: "POST", pattern: "/storage/backup/have", handler: have },
  { method: "POST", pattern: "/storage/files/:id/dedup-key", handler: setKey },
];
