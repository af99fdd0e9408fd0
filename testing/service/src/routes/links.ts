// Public view links of files and folders: read, create or change (expiry, password), remove.
import { authenticate, hashPassword } from "../accounts.ts";
import { collabNow, newSecret, type LinkRecord } from "../collab_state.ts";
import { HttpError, readJsonObject, replyJson, type Exchange } from "../http.ts";
import { persistRecord, type Service } from "../service.ts";
import { getFile, getFolder } from "../storage.ts";
import { checkShape } from "../validate.ts";
import type { Account, Item } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

const DAY_MS = 86_400_000;
export const NOT_SHARED_TEXT = "This item is not shared.";

export function linkRecord(link: LinkRecord): object {
  return { token: link.token, expiresAt: link.expiresAt, hasPassword: link.passwordHash !== null };
}

function itemOfKind(svc: Service, account: Account, kind: string, id: string): Item {
  return kind === "files" ? getFile(svc, account, id) : getFolder(svc, account, id);
}

// A POST with no body at all only reads the link; any body is a change and must be JSON.
function hasNoBody(ex: Exchange): boolean {
  const headers = ex.req.headers;
  const length = headers["content-length"];
  return headers["content-type"] === undefined && headers["transfer-encoding"] === undefined && (length === undefined || length === "0");
}

interface LinkChange {
  expiresInDays: number;
  password?: string;
  removePassword?: true;
}

function checkChange(body: Record<string, unknown>): LinkChange {
  checkShape(body, {
    expiresInDays: { type: "uint" },
    password: { type: "string", optional: true },
    removePassword: { type: "boolean", optional: true },
  });
  if (body.removePassword === false) throw new HttpError(400, "removePassword must be true when sent");
  if (body.password !== undefined && body.removePassword !== undefined) {
    throw new HttpError(400, "password and removePassword cannot be sent together");
  }
  if (body.password === "") throw new HttpError(400, "password should not be empty");
  return body as unknown as LinkChange;
}

function applyChange(svc: Service, link: LinkRecord, change: LinkChange): void {
  link.expiresAt = change.expiresInDays === 0 ? null : new Date(collabNow(svc) + change.expiresInDays * DAY_MS).toISOString();
  if (change.removePassword) link.passwordHash = null;
  else if (change.password !== undefined) link.passwordHash = hashPassword(change.password);
}

async function postShare({ svc, ex, params }: RouteContext, kind: string): Promise<void> {
  const account = authenticate(svc, ex);
  const item = itemOfKind(svc, account, kind, params.id!);
  const links = svc.state.collab.links;
  if (hasNoBody(ex)) {
    const link = links[item.id];
    if (!link) throw new HttpError(404, NOT_SHARED_TEXT);
    replyJson(ex, 201, linkRecord(link));
    return;
  }
  const change = checkChange(await readJsonObject(ex));
  const link = links[item.id] ?? {
    token: newSecret(),
    itemId: item.id,
    accountId: account.id,
    expiresAt: null,
    passwordHash: null,
    createdAt: new Date(collabNow(svc)).toISOString(),
  };
  applyChange(svc, link, change);
  links[item.id] = link;
  item.shared = true;
  persistRecord(svc, "items", item.id);
  replyJson(ex, 201, linkRecord(link));
}

async function deleteShare({ svc, ex, params }: RouteContext, kind: string): Promise<void> {
  const account = authenticate(svc, ex);
  const item = itemOfKind(svc, account, kind, params.id!);
  if (!svc.state.collab.links[item.id]) throw new HttpError(404, NOT_SHARED_TEXT);
  delete svc.state.collab.links[item.id];
  item.shared = false;
  persistRecord(svc, "items", item.id);
  replyJson(ex, 200, { ok: true });
}

export const linkRoutes: Route[] = (["files", "folders"] as const).flatMap((kind) => [
  { method: "POST", pattern: `/storage/${kind}/:id/share`, handler: (ctx: RouteContext) => postShare(ctx, kind) },
  { method: "DELETE", pattern: `/storage/${kind}/:id/share`, handler: (ctx: RouteContext) => deleteShare(ctx, kind) },
]);
