// Where the bytes of objects and multipart parts live on disk.
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

function digest(text: string): string {
  return crypto.createHash("sha256").update(text).digest("hex");
}

export function objectFile(blobDir: string, key: string): string {
  return path.join(blobDir, "objects", digest(key));
}

export function partFile(blobDir: string, uploadId: string, partNumber: number): string {
  return path.join(blobDir, "parts", digest(uploadId), String(partNumber));
}

export function partsFolder(blobDir: string, uploadId: string): string {
  return path.join(blobDir, "parts", digest(uploadId));
}

export function prepareBlobDir(blobDir: string): void {
  fs.mkdirSync(path.join(blobDir, "objects"), { recursive: true });
  fs.mkdirSync(path.join(blobDir, "parts"), { recursive: true });
}

/** A temporary name beside the target, so a broken transfer never replaces stored bytes. */
export function temporaryBeside(file: string): string {
  return `${file}.${crypto.randomBytes(6).toString("hex")}.tmp`;
}
