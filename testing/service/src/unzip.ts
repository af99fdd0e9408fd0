// Reads the entries of a zip archive (stored or deflated), as an archive a user uploads may be.
import zlib from "node:zlib";
import { HttpError } from "./http.ts";

export interface UnzippedEntry {
  name: string;
  data: Buffer;
}

const NOT_AN_ARCHIVE = "This file is not a zip archive this service can open";

function endOfCentralDirectory(zip: Buffer): number {
  for (let at = zip.length - 22; at >= Math.max(0, zip.length - 22 - 0xffff); at--) {
    if (zip.readUInt32LE(at) === 0x06054b50) return at;
  }
  throw new HttpError(400, NOT_AN_ARCHIVE);
}

export function readZip(zip: Buffer): UnzippedEntry[] {
  const end = endOfCentralDirectory(zip);
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries: UnzippedEntry[] = [];
  try {
    for (let i = 0; i < count; i++) {
      if (zip.readUInt32LE(at) !== 0x02014b50) throw new HttpError(400, NOT_AN_ARCHIVE);
      const method = zip.readUInt16LE(at + 10);
      const compressed = zip.readUInt32LE(at + 20);
      const nameLength = zip.readUInt16LE(at + 28);
      const extraLength = zip.readUInt16LE(at + 30);
      const commentLength = zip.readUInt16LE(at + 32);
      const local = zip.readUInt32LE(at + 42);
      const name = zip.subarray(at + 46, at + 46 + nameLength).toString("utf8");
      at += 46 + nameLength + extraLength + commentLength;
      const dataStart = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
      const raw = zip.subarray(dataStart, dataStart + compressed);
      if (method !== 0 && method !== 8) throw new HttpError(400, NOT_AN_ARCHIVE);
      entries.push({ name, data: method === 0 ? Buffer.from(raw) : zlib.inflateRawSync(raw) });
    }
  } catch (error) {
    if (error instanceof HttpError) throw error;
    throw new HttpError(400, NOT_AN_ARCHIVE);
  }
  return entries;
}
