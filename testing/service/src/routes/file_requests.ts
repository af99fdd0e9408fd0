// File requests: upload links into one of the account's folders that anyone can use, on the web
// host's page /r/{token}.
import crypto from "node:crypto";
import { authenticate } from "../accounts.ts";
import { collabNow, hasExpired, newSecret, type FileRequestRecord } from "../collab_state.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { persist, type Service } from "../service.ts";
import { getFolder } from "../storage.ts";
import { checkShape } from "../validate.ts";
import type { Route, RouteContext } from "../router.ts";

const TITLE_LIMIT = 200;

export function uploadPageUrl(svc: Service, request: FileRequestRecord): string {
  return `${svc.apiOrigin}/r/${request.token}`;
}

function liveFolder(svc: Service, request: FileRequestRecord) {
  const folder = svc.state.items[request.folderId];
  return folder && !folder.deleted ? folder : null;
}

/** Files the request still takes: none once revoked, expired, full or its folder is gone. */
export function filesLeft(svc: Service, request: FileRequestRecord): number {
  if (request.revoked || hasExpired(svc, request.expiresAt) || !liveFolder(svc, request)) return 0;
  return request.maxFiles === null ? Number.POSITIVE_INFINITY : Math.max(0, request.maxFiles - request.uploadCount);
}

function requestRecord(svc: Service, request: FileRequestRecord): object {
  return {
    id: request.id,
    title: request.title ?? undefined,
    folderId: request.folderId,
    folderName: liveFolder(svc, request)?.name,
    accepting: filesLeft(svc, request) > 0,
    uploadCount: request.uploadCount,
    maxFiles: request.maxFiles ?? undefined,
    expiresAt: request.expiresAt ?? undefined,
    url: uploadPageUrl(svc, request),
    createdAt: request.createdAt,
  };
}

function checkExpiry(svc: Service, value: unknown): string | null {
  if (value === undefined) return null;
  const at = typeof value === "string" ? Date.parse(value) : Number.NaN;
  if (Number.isNaN(at)) throw new HttpError(400, "expiresAt must be a valid ISO 8601 date string");
  if (at <= collabNow(svc)) throw new HttpError(400, "expiresAt must be in the future");
  return new Date(at).toISOString();
}

async function createRequest({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, {
    folderId: { type: "string" },
    title: { type: "string", optional: true },
    expiresAt: { type: "string", optional: true },
    maxFiles: { type: "uint", optional: true },
  });
  const folder = getFolder(svc, account, body.folderId as string);
  const title = typeof body.title === "string" ? body.title.trim() : "";
  if (title.length > TITLE_LIMIT) throw new HttpError(400, `title must be shorter than or equal to ${TITLE_LIMIT} characters`);
  if (body.maxFiles === 0) throw new HttpError(400, "maxFiles must not be less than 1");
  const request: FileRequestRecord = {
    id: crypto.randomUUID(),
    token: newSecret(),
    accountId: account.id,
    folderId: folder.id,
    title: title === "" ? null : title,
    expiresAt: checkExpiry(svc, body.expiresAt),
    maxFiles: (body.maxFiles as number | undefined) ?? null,
    uploadCount: 0,
    revoked: false,
    createdAt: new Date(collabNow(svc)).toISOString(),
  };
  svc.state.collab.fileRequests[request.id] = request;
  persist(svc);
  replyJson(ex, 201, requestRecord(svc, request));
}

async function listRequests({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const own = Object.values(svc.state.collab.fileRequests)
    .filter((r) => r.accountId === account.id && !r.revoked)
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  replyJson(ex, 200, own.map((r) => requestRecord(svc, r)));
}

async function revokeRequest({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const request = svc.state.collab.fileRequests[params.id!];
  if (!request || request.accountId !== account.id || request.revoked) throw new HttpError(404, "File request not found");
  request.revoked = true;
  persist(svc);
  replyJson(ex, 200, { ok: true });
}

export const fileRequestRoutes: Route[] = [
  { method: "POST", pattern: "/file-requests", handler: createRequest },
  { method: "GET", pattern: "/file-requests", handler: listRequests },
  { method: "DELETE", pattern: "/file-requests/:id", handler: revokeRequest },
];
