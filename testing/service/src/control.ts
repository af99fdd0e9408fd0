// The control API under /__control/ (never under /api): accounts, seeded files, fault rules, the
// request log.
import { accountByToken, createAccount, findByEmail, type AccountOptions } from "./accounts.ts";
import { collabControlRoutes } from "./collab_control.ts";
import { storeContent, typeOfName } from "./content.ts";
import { HttpError, readJsonObject, reply, replyJson, type Exchange } from "./http.ts";
import { findRoute, type Route, type RouteContext } from "./router.ts";
import { setPro } from "./plans.ts";
import { setCapturedAt } from "./routes/photos.ts";
import { flushState, type Service } from "./service.ts";
import { addItem, checkParent, checkQuota } from "./storage.ts";
import { updateControlRoutes } from "./updates.ts";
import { checkName } from "./validate.ts";
import type { LogEntry } from "./log.ts";

function optional<T>(body: Record<string, unknown>, key: string, type: string): T | undefined {
  const value = body[key];
  if (value === undefined) return undefined;
  const ok = type === "integer" ? Number.isSafeInteger(value) : typeof value === type;
  if (!ok) throw new HttpError(400, `${key} must be ${type === "integer" ? "an integer" : `a ${type}`}`);
  return value as T;
}

function accountOptions(body: Record<string, unknown>): AccountOptions {
  return {
    email: optional<string>(body, "email", "string"),
    password: optional<string>(body, "password", "string"),
    quota: optional<number>(body, "quota", "integer"),
    maxSingleUpload: optional<number>(body, "maxSingleUpload", "integer"),
    urlTtlSeconds: optional<number>(body, "urlTtlSeconds", "integer"),
    unverified: optional<boolean>(body, "unverified", "boolean"),
    twoStep: optional<boolean>(body, "twoStep", "boolean"),
  };
}

async function postAccount({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  const options = accountOptions(body);
  if (options.email !== undefined && findByEmail(svc, options.email)) {
    throw new HttpError(409, "email already registered");
  }
  const made = createAccount(svc, options);
  if (optional<boolean>(body, "pro", "boolean")) setPro(made.account, true);
  replyJson(ex, 201, {
    id: made.account.id,
    email: made.account.email,
    password: made.password,
    token: made.token,
    totpSecret: made.account.totpSecret,
  });
}

/** The account a token names; an unknown token is a mistake of the test, not "no filter". */
function accountIdOf(svc: Service, token: unknown): string | null {
  if (token === undefined || token === null) return null;
  const account = typeof token === "string" ? accountByToken(svc, token) : undefined;
  if (!account) throw new HttpError(400, "token names no account");
  return account.id;
}

async function postFault({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  const { token, ...rule } = body;
  const added = svc.faults.add(rule, accountIdOf(svc, token));
  replyJson(ex, 201, { id: added.id });
}

async function getFaults({ svc, ex }: RouteContext): Promise<void> {
  const rules = svc.faults.list().map((r) => ({ ...r, pattern: undefined }));
  replyJson(ex, 200, { rules });
}

async function deleteFaults({ svc, ex }: RouteContext): Promise<void> {
  const token = ex.url.searchParams.get("token");
  svc.faults.clear(token === null ? null : accountIdOf(svc, token));
  reply(ex, 204, {}, "");
}

async function getLog({ svc, ex }: RouteContext): Promise<void> {
  const query = ex.url.searchParams;
  const after = Number(query.get("after") ?? "0");
  const accountId = accountIdOf(svc, query.get("token") ?? undefined);
  const origin = query.get("origin");
  const wanted = (e: LogEntry) =>
    (accountId === null || e.accountId === accountId) && (origin === null || e.origin === origin);
  replyJson(ex, 200, { head: svc.log.head(), entries: svc.log.after(after, wanted) });
}

interface SeedFile {
  name: string;
  size: number;
  /** When a picture was taken, for tests of Photos and Memories. */
  capturedAt?: string;
}

function wellFormedSeed(f: unknown): f is SeedFile {
  if (typeof f !== "object" || f === null) return false;
  const { name, size, capturedAt, ...rest } = f as Record<string, unknown>;
  return (
    Object.keys(rest).length === 0 && typeof name === "string" && Number.isSafeInteger(size) && (size as number) >= 0 &&
    (capturedAt === undefined || (typeof capturedAt === "string" && !Number.isNaN(Date.parse(capturedAt))))
  );
}

/** The most files one call seeds: what the tests and benchmarks of the largest accounts need. */
export const MAX_SEED_FILES = 100_000;
/** Room in the body for each of them: a name of 255 bytes with some of it escaped, a size and a
 *  capturedAt; the body of a call may then be 51.2 MB. */
const SEED_BYTES_PER_FILE = 512;

/**
 * Many files of one folder in a single request, each with `size` zero bytes as content: what a
 * test of large folders needs in seconds where uploads one by one take minutes. The files are
 * checked as uploads are (name, parent, quota) and enter the change feed the same way.
 */
async function postFiles({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex, MAX_SEED_FILES * SEED_BYTES_PER_FILE);
  const { token, folderId, files, ...rest } = body;
  const extra = Object.keys(rest)[0];
  if (extra !== undefined) throw new HttpError(400, `property ${extra} should not exist`);
  const account = typeof token === "string" ? accountByToken(svc, token) : undefined;
  if (!account) throw new HttpError(400, "token names no account");
  if (folderId !== null && typeof folderId !== "string") throw new HttpError(400, "folderId must be a string or null");
  if (!Array.isArray(files) || !files.every(wellFormedSeed)) throw new HttpError(400, "files must be an array of {name, size, capturedAt?}");
  if (files.length > MAX_SEED_FILES) throw new HttpError(400, `files must contain no more than ${MAX_SEED_FILES} elements`);
  checkParent(svc, account, folderId);
  for (const f of files) checkName(f.name);
  checkQuota(svc, account, files.reduce((sum, f) => sum + f.size, 0));
  // Stored objects never change, so empty files of one type can share one: a call of 100,000 empty
  // files then writes a few objects instead of 100,000, which took most of its time. Files with
  // bytes keep objects, and so addresses, of their own, as uploaded ones do.
  const empty = new Map<string, string>();
  const ids = files.map((f) => {
    const mimeType = typeOfName(f.name);
    let contentKey = f.size === 0 ? empty.get(mimeType) : undefined;
    if (contentKey === undefined) {
      contentKey = storeContent(svc, account, Buffer.alloc(f.size), mimeType);
      if (f.size === 0) empty.set(mimeType, contentKey);
    }
    const item = addItem(svc, account, { type: "file", name: f.name, parentId: folderId, size: f.size, mimeType, contentKey });
    if (f.capturedAt !== undefined) setCapturedAt(item, new Date(f.capturedAt).toISOString());
    return item.id;
  });
  // Saved before the reply, so that the call pays for writing what it made: a save of 100,000
  // files left for later would land on whichever request comes next, the ones a test then times.
  await flushState(svc);
  replyJson(ex, 201, { ids });
}

async function postReset({ svc, ex }: RouteContext): Promise<void> {
  svc.faults.clear(null);
  svc.log.clear();
  reply(ex, 204, {}, "");
}

async function getInfo({ svc, ex }: RouteContext): Promise<void> {
  replyJson(ex, 200, { apiBase: `${svc.apiOrigin}/api`, objectOrigin: svc.objectOrigin, controlBase: `${svc.apiOrigin}/__control` });
}

const controlRoutes: Route[] = [
  { method: "POST", pattern: "/accounts", handler: postAccount },
  { method: "POST", pattern: "/files", handler: postFiles },
  { method: "POST", pattern: "/faults", handler: postFault },
  { method: "GET", pattern: "/faults", handler: getFaults },
  { method: "DELETE", pattern: "/faults", handler: deleteFaults },
  { method: "GET", pattern: "/log", handler: getLog },
  { method: "POST", pattern: "/reset", handler: postReset },
  { method: "GET", pattern: "/info", handler: getInfo },
  ...collabControlRoutes,
  ...updateControlRoutes,
];

export const CONTROL_PREFIX = "/__control";

export async function handleControl(svc: Service, ex: Exchange): Promise<void> {
  const pathname = ex.url.pathname.slice(CONTROL_PREFIX.length);
  const found = findRoute(controlRoutes, ex.method, pathname);
  if (!found) throw new HttpError(404, `Cannot ${ex.method} ${ex.url.pathname}`);
  await found.route.handler({ svc, ex, params: found.params });
}
