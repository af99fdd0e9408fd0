// Multipart upload: create (resuming an unfinished upload of the same file), status, sign,
// complete (assembles parts 1..partCount and checks the total against the declared size).
import crypto from "node:crypto";
import fs from "node:fs";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { authenticate } from "../accounts.ts";
import { objectFile, partFile, partsFolder, temporaryBeside } from "../blobs.ts";
import { presign } from "../presign.ts";
import { persistRecord, type Service } from "../service.ts";
import { addUploadedFile, checkParent, checkQuota, fileRecord } from "../storage.ts";
import { checkName, checkShape } from "../validate.ts";
import { newObjectKey, readNewFile, type NewFileFields } from "./uploads.ts";
import type { Account, MultipartUpload } from "../state.ts";
import type { FaultAction } from "../faults.ts";
import type { Route, RouteContext } from "../router.ts";

export const PART_SIZE = 8 * 1024 * 1024;
const MAX_PARTS = 10_000;
const MULTIPART_LIMIT = 5 * 1024 ** 4;

/** The smallest multiple of the standard part size that keeps the count within the limit. */
export function partLayout(size: number): { partSize: number; partCount: number } {
  const multiple = Math.max(1, Math.ceil(size / (PART_SIZE * MAX_PARTS)));
  const partSize = PART_SIZE * multiple;
  return { partSize, partCount: Math.ceil(size / partSize) };
}

function applyOverrides(upload: MultipartUpload, fault: FaultAction | undefined): void {
  if (fault?.partSize !== undefined) upload.partSize = fault.partSize;
  if (fault?.partCount !== undefined) upload.partCount = fault.partCount;
}

function findUnfinished(svc: Service, account: Account, fields: NewFileFields): MultipartUpload | undefined {
  return Object.values(svc.state.multipart).find(
    (u) =>
      u.accountId === account.id &&
      u.folderId === fields.folderId &&
      u.name === fields.name &&
      u.mimeType === fields.mimeType &&
      u.size === fields.size,
  );
}

function startUpload(svc: Service, account: Account, fields: NewFileFields): MultipartUpload {
  const upload: MultipartUpload = {
    uploadId: crypto.randomBytes(24).toString("base64url"),
    key: newObjectKey(account),
    accountId: account.id,
    ...fields,
    ...partLayout(fields.size),
  };
  svc.state.multipart[upload.uploadId] = upload;
  return upload;
}

async function create({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const fields = await readNewFile(svc, account, ex);
  if (fields.size > MULTIPART_LIMIT) throw new HttpError(400, "File is too large");
  checkQuota(svc, account, fields.size);
  const upload = findUnfinished(svc, account, fields) ?? startUpload(svc, account, fields);
  applyOverrides(upload, ex.fault);
  persistRecord(svc, "multipart", upload.uploadId);
  const { key, uploadId, partSize, partCount } = upload;
  replyJson(ex, 201, { key, uploadId, partSize, partCount });
}

function getUpload(svc: Service, account: Account, key: unknown, uploadId: unknown): MultipartUpload {
  const upload = svc.state.multipart[uploadId as string];
  if (!upload || upload.accountId !== account.id || upload.key !== key) {
    throw new HttpError(404, "Upload not found");
  }
  return upload;
}

function storedParts(svc: Service, upload: MultipartUpload): number[] {
  const folder = partsFolder(svc.blobDir, upload.uploadId);
  if (!fs.existsSync(folder)) return [];
  return fs
    .readdirSync(folder)
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .sort((a, b) => a - b);
}

async function status({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { key: { type: "string" }, uploadId: { type: "string" } });
  const upload = getUpload(svc, account, body.key, body.uploadId);
  replyJson(ex, 200, { parts: storedParts(svc, upload) });
}

async function sign({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { key: { type: "string" }, partNumbers: { type: "uintArray" }, uploadId: { type: "string" } });
  const upload = getUpload(svc, account, body.key, body.uploadId);
  const numbers = body.partNumbers as number[];
  if (numbers.length === 0) throw new HttpError(400, "partNumbers should not be empty");
  const wrong = numbers.find((n) => n > upload.partCount);
  if (wrong !== undefined) throw new HttpError(400, `Invalid part number ${wrong}`);
  const urls = numbers.map((partNumber) => ({
    partNumber,
    url: presign(svc, "PUT", upload.key, account.urlTtlSeconds, {
      partNumber: String(partNumber),
      uploadId: upload.uploadId,
    }),
  }));
  replyJson(ex, 201, { urls });
}

/** Joins parts 1..partCount into the object; refuses a missing part or a wrong total. */
function assemble(svc: Service, upload: MultipartUpload): { size: number; etag: string } {
  const files: string[] = [];
  let total = 0;
  for (let n = 1; n <= upload.partCount; n++) {
    const file = partFile(svc.blobDir, upload.uploadId, n);
    if (!fs.existsSync(file)) throw new HttpError(400, `Part ${n} is missing`);
    total += fs.statSync(file).size;
    files.push(file);
  }
  if (total !== upload.size) {
    throw new HttpError(400, `The parts hold ${total} bytes, not the declared ${upload.size}`);
  }
  const target = objectFile(svc.blobDir, upload.key);
  const temp = temporaryBeside(target);
  const md5 = crypto.createHash("md5");
  fs.writeFileSync(temp, "");
  for (const file of files) {
    const bytes = fs.readFileSync(file);
    md5.update(bytes);
    fs.appendFileSync(temp, bytes);
  }
  fs.renameSync(temp, target);
  return { size: total, etag: `"${md5.digest("hex")}-${files.length}"` };
}

async function complete({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, {
    folderId: { type: "nullableString", optional: true },
    key: { type: "string" },
    name: { type: "string" },
    uploadId: { type: "string" },
  });
  const upload = getUpload(svc, account, body.key, body.uploadId);
  const folderId = (body.folderId ?? null) as string | null;
  checkName(body.name as string);
  checkParent(svc, account, folderId);
  checkQuota(svc, account, upload.size);
  const { size, etag } = assemble(svc, upload);
  svc.state.objects[upload.key] = { size, contentType: upload.mimeType, etag };
  persistRecord(svc, "objects", upload.key);
  const file = addUploadedFile(svc, account, { ...upload, name: body.name as string, parentId: folderId, size });
  delete svc.state.multipart[upload.uploadId];
  persistRecord(svc, "multipart", upload.uploadId);
  fs.rmSync(partsFolder(svc.blobDir, upload.uploadId), { recursive: true, force: true });
  replyJson(ex, 201, fileRecord(file));
}

export const multipartRoutes: Route[] = [
  { method: "POST", pattern: "/storage/multipart/create", handler: create },
  { method: "POST", pattern: "/storage/multipart/status", handler: status },
  { method: "POST", pattern: "/storage/multipart/sign", handler: sign },
  { method: "POST", pattern: "/storage/multipart/complete", handler: complete },
];
