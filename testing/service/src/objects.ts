// The object store behind presigned URLs: PUT of whole objects and multipart parts, GET of
// objects. It refuses what an S3-style store refuses, with its XML error bodies.
import crypto from "node:crypto";
import fs from "node:fs";
import { pipeline } from "node:stream/promises";
import { drainBody, reply, replyStream, type Exchange } from "./http.ts";
import { objectFile, partFile, partsFolder, temporaryBeside } from "./blobs.ts";
import { BUCKET, checkSignature } from "./presign.ts";
import { persistRecord, type Service } from "./service.ts";

interface ObjectError {
  status: number;
  code: string;
  message: string;
}

const SIGNATURE_MISMATCH: ObjectError = {
  status: 403,
  code: "SignatureDoesNotMatch",
  message: "The request signature we calculated does not match the signature you provided.",
};
const EXPIRED: ObjectError = { status: 403, code: "AccessDenied", message: "Request has expired" };
const NOT_SIGNED: ObjectError = { status: 403, code: "AccessDenied", message: "Access Denied" };
const TWO_AUTHS: ObjectError = {
  status: 400,
  code: "InvalidArgument",
  message: "Only one auth mechanism allowed; only the X-Signature query parameter or the Authorization header should be specified",
};
const NO_LENGTH: ObjectError = { status: 411, code: "MissingContentLength", message: "You must provide the Content-Length HTTP header." };
const NO_KEY: ObjectError = { status: 404, code: "NoSuchKey", message: "The specified key does not exist." };
const NO_UPLOAD: ObjectError = {
  status: 404,
  code: "NoSuchUpload",
  message: "The specified upload does not exist. The upload ID may be invalid, or the upload may have been aborted or completed.",
};
const NO_BUCKET: ObjectError = { status: 404, code: "NoSuchBucket", message: "The specified bucket does not exist" };
const BAD_METHOD: ObjectError = { status: 405, code: "MethodNotAllowed", message: "The specified method is not allowed against this resource." };
const BAD_PART: ObjectError = { status: 400, code: "InvalidArgument", message: "Part number must be an integer between 1 and 10000, inclusive" };
const INCOMPLETE: ObjectError = { status: 400, code: "IncompleteBody", message: "You did not provide the number of bytes specified by the Content-Length HTTP header." };

function xmlEscape(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

async function replyObjectError(ex: Exchange, error: ObjectError): Promise<void> {
  await drainBody(ex).catch(() => undefined);
  const body =
    `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${error.code}</Code>` +
    `<Message>${xmlEscape(error.message)}</Message><Resource>${xmlEscape(ex.url.pathname)}</Resource>` +
    `<RequestId>${crypto.randomBytes(8).toString("hex").toUpperCase()}</RequestId></Error>`;
  reply(ex, error.status, { "Content-Type": "application/xml" }, body);
}

/** The object key of a request path, or null outside the bucket. */
export function keyOfPath(pathname: string): string | null {
  const prefix = `/${BUCKET}/`;
  return pathname.startsWith(prefix) && pathname.length > prefix.length ? pathname.slice(prefix.length) : null;
}

/** Keys are made as u/<account id>/<uuid>, which lets the log and the faults name the account. */
export function accountOfKey(key: string | null): string | null {
  const match = key ? /^u\/([^/]+)\//.exec(key) : null;
  return match ? match[1]! : null;
}

function refusal(svc: Service, ex: Exchange): ObjectError | null {
  if (ex.req.headers.authorization !== undefined) return TWO_AUTHS;
  const check = checkSignature(svc, ex.method, ex.req.url ?? "");
  if (check === "missing") return NOT_SIGNED;
  if (check === "mismatch") return SIGNATURE_MISMATCH;
  if (check === "expired") return EXPIRED;
  return null;
}

export async function handleObjectRequest(svc: Service, ex: Exchange): Promise<void> {
  const key = keyOfPath(ex.url.pathname);
  if (key === null) return replyObjectError(ex, NO_BUCKET);
  const refused = refusal(svc, ex);
  if (refused) return replyObjectError(ex, refused);
  if (ex.method === "PUT") return putObject(svc, ex, key);
  if (ex.method === "GET") return getObject(svc, ex, key);
  return replyObjectError(ex, BAD_METHOD);
}

/** Streams the body into a temporary file and renames it into place once complete. */
async function receiveInto(ex: Exchange, file: string): Promise<string | null> {
  const temp = temporaryBeside(file);
  const md5 = crypto.createHash("md5");
  let received = 0;
  ex.req.on("data", (chunk: Buffer) => {
    received += chunk.length;
    ex.entry.bodyLength = received;
    md5.update(chunk);
  });
  try {
    await pipeline(ex.req, fs.createWriteStream(temp));
  } catch {
    fs.rmSync(temp, { force: true });
    return null;
  }
  if (received !== Number(ex.req.headers["content-length"])) {
    fs.rmSync(temp, { force: true });
    return null;
  }
  fs.renameSync(temp, file);
  return `"${md5.digest("hex")}"`;
}

async function putObject(svc: Service, ex: Exchange, key: string): Promise<void> {
  if (ex.req.headers["content-length"] === undefined) return replyObjectError(ex, NO_LENGTH);
  const partNumber = ex.url.searchParams.get("partNumber");
  const uploadId = ex.url.searchParams.get("uploadId");
  if (partNumber !== null || uploadId !== null) {
    const upload = uploadId ? svc.state.multipart[uploadId] : undefined;
    if (!upload || upload.key !== key) return replyObjectError(ex, NO_UPLOAD);
    const number = Number(partNumber);
    if (!Number.isInteger(number) || number < 1 || number > 10_000) return replyObjectError(ex, BAD_PART);
    fs.mkdirSync(partsFolder(svc.blobDir, upload.uploadId), { recursive: true });
    const etag = await receiveInto(ex, partFile(svc.blobDir, upload.uploadId, number));
    if (etag === null) return replyObjectError(ex, INCOMPLETE);
    return reply(ex, 200, { ETag: etag }, "");
  }
  const etag = await receiveInto(ex, objectFile(svc.blobDir, key));
  if (etag === null) return replyObjectError(ex, INCOMPLETE);
  const contentType = ex.req.headers["content-type"] ?? "binary/octet-stream";
  svc.state.objects[key] = { size: ex.entry.bodyLength, contentType, etag };
  persistRecord(svc, "objects", key);
  reply(ex, 200, { ETag: etag }, "");
}

async function getObject(svc: Service, ex: Exchange, key: string): Promise<void> {
  const stored = svc.state.objects[key];
  const file = objectFile(svc.blobDir, key);
  if (!stored || !fs.existsSync(file)) return replyObjectError(ex, NO_KEY);
  await drainBody(ex);
  const headers = { "Content-Type": stored.contentType, ETag: stored.etag };
  replyStream(ex, 200, headers, fs.createReadStream(file), stored.size);
}
