// Objects the service makes itself (copies, archives, extracted files), and their types.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import { objectFile } from "./blobs.ts";
import type { Account, Item } from "./state.ts";
import { persistRecord, type Service } from "./service.ts";

const TYPES: Record<string, string> = {
  ".pdf": "application/pdf",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".gif": "image/gif",
  ".webp": "image/webp",
  ".svg": "image/svg+xml",
  ".mp4": "video/mp4",
  ".mov": "video/quicktime",
  ".webm": "video/webm",
  ".txt": "text/plain",
  ".md": "text/markdown",
  ".csv": "text/csv",
  ".json": "application/json",
  ".zip": "application/zip",
};

export function typeOfName(name: string): string {
  return TYPES[path.extname(name).toLowerCase()] ?? "application/octet-stream";
}

export function readContent(svc: Service, item: Item): Buffer {
  return fs.readFileSync(objectFile(svc.blobDir, item.contentKey!));
}

/** Stores bytes as a new object of the account and answers its key. */
export function storeContent(svc: Service, account: Account, bytes: Buffer, contentType: string): string {
  const key = `u/${account.id}/${crypto.randomUUID()}`;
  fs.writeFileSync(objectFile(svc.blobDir, key), bytes);
  const etag = `"${crypto.createHash("md5").update(bytes).digest("hex")}"`;
  svc.state.objects[key] = { size: bytes.length, contentType, etag };
  persistRecord(svc, "objects", key);
  return key;
}
