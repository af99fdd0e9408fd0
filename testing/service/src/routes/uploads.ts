// Single-request uploads and content replacement: hand out a presigned PUT, then confirm.
import crypto from "node:crypto";
import { HttpError, readJsonObject, replyJson, type Exchange } from "../http.ts";
import { authenticate } from "../accounts.ts";
import { presign } from "../presign.ts";
import { persistRecord, type Service } from "../service.ts";
import { addUploadedFile, checkParent, checkQuota, fileRecord, getFile, touch } from "../storage.ts";
import { checkName, checkShape } from "../validate.ts";
import { keepVersion } from "../versions.ts";
import type { Account, PendingUpload } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

export const SINGLE_TOO_LARGE_TEXT = "File is too large for a single upload";

export function newObjectKey(account: Account): string {
  return `u/${account.id}/${crypto.randomUUID()}`;
}

function checkSingleSize(account: Account, size: number): void {
  if (size > account.maxSingleUpload) throw new HttpError(400, SINGLE_TOO_LARGE_TEXT);
}

function grantUpload(svc: Service, account: Account, pending: Omit<PendingUpload, "key" | "accountId">): object {
  const key = newObjectKey(account);
  svc.state.pending[key] = { key, accountId: account.id, ...pending };
  persistRecord(svc, "pending", key);
  return { key, url: presign(svc, "PUT", key, account.urlTtlSeconds) };
}

/** The pending upload of `key`, once its object has arrived whole with the declared size. */
function takeArrived(svc: Service, account: Account, key: string, fileId: string | null): PendingUpload {
  const pending = svc.state.pending[key];
  if (!pending || pending.accountId !== account.id || pending.fileId !== fileId) {
    throw new HttpError(404, "Upload not found");
  }
  const stored = svc.state.objects[key];
  if (!stored) throw new HttpError(400, "The uploaded object was not found");
  if (stored.size !== pending.size) throw new HttpError(400, "The uploaded object does not match the declared size");
  return pending;
}

/** What a new upload declares, from the body of upload-url or multipart create. */
export interface NewFileFields {
  folderId: string | null;
  name: string;
  mimeType: string;
  size: number;
}

export async function readNewFile(svc: Service, account: Account, ex: Exchange): Promise<NewFileFields> {
  const body = await readJsonObject(ex);
  checkShape(body, {
    folderId: { type: "nullableString", optional: true },
    mimeType: { type: "string" },
    name: { type: "string" },
    size: { type: "uint" },
  });
  const fields: NewFileFields = {
    folderId: (body.folderId ?? null) as string | null,
    name: body.name as string,
    mimeType: body.mimeType as string,
    size: body.size as number,
  };
  checkName(fields.name);
  checkParent(svc, account, fields.folderId);
  return fields;
}

async function uploadUrl({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const { size, mimeType } = await readNewFile(svc, account, ex);
  checkSingleSize(account, size);
  checkQuota(svc, account, size);
  replyJson(ex, 201, grantUpload(svc, account, { size, mimeType, fileId: null }));
}

async function confirm({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, {
    folderId: { type: "nullableString", optional: true },
    key: { type: "string" },
    name: { type: "string" },
  });
  const name = body.name as string;
  const folderId = (body.folderId ?? null) as string | null;
  checkName(name);
  checkParent(svc, account, folderId);
  const pending = takeArrived(svc, account, body.key as string, null);
  checkQuota(svc, account, pending.size);
  const file = addUploadedFile(svc, account, { ...pending, name, parentId: folderId });
  delete svc.state.pending[pending.key];
  persistRecord(svc, "pending", pending.key);
  replyJson(ex, 201, fileRecord(file));
}

async function replaceUrl({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { mimeType: { type: "string" }, size: { type: "uint" } });
  const size = body.size as number;
  checkSingleSize(account, size);
  checkQuota(svc, account, size - file.size);
  replyJson(ex, 201, grantUpload(svc, account, { size, mimeType: body.mimeType as string, fileId: file.id }));
}

async function replaceConfirm({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { key: { type: "string" } });
  const pending = takeArrived(svc, account, body.key as string, file.id);
  checkQuota(svc, account, pending.size - file.size);
  keepVersion(svc, file);
  file.size = pending.size;
  file.mimeType = pending.mimeType;
  file.contentKey = pending.key;
  file.dedupKey = null;
  touch(svc, file);
  delete svc.state.pending[pending.key];
  persistRecord(svc, "pending", pending.key);
  replyJson(ex, 200, fileRecord(file));
}

export const uploadRoutes: Route[] = [
  { method: "POST", pattern: "/storage/upload-url", handler: uploadUrl },
  { method: "POST", pattern: "/storage/confirm", handler: confirm },
  { method: "POST", pattern: "/storage/files/:id/replace-url", handler: replaceUrl },
  { method: "POST", pattern: "/storage/files/:id/replace-confirm", handler: replaceConfirm },
];
