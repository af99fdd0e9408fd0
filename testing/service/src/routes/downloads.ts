// Downloads: the presigned URL of a file's content, and the zip archives of a folder or of a
// selection of files that the app saves through the host.
import fs from "node:fs";
import { HttpError, readJsonObject, reply, replyJson } from "../http.ts";
import { authenticate } from "../accounts.ts";
import { objectFile } from "../blobs.ts";
import { presign } from "../presign.ts";
import { children, getFile, getFolder } from "../storage.ts";
import { checkShape } from "../validate.ts";
import { buildZip, type ZipEntry } from "../zip.ts";
import type { Account, Item } from "../state.ts";
import type { Service } from "../service.ts";
import type { Route, RouteContext } from "../router.ts";

async function downloadUrl({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  const expiresAt = new Date(Date.now() + account.urlTtlSeconds * 1000).toISOString();
  replyJson(ex, 200, { url: presign(svc, "GET", file.contentKey!, account.urlTtlSeconds), expiresAt });
}

function contentOf(svc: Service, file: Item): Buffer {
  return fs.readFileSync(objectFile(svc.blobDir, file.contentKey!));
}

/** Zip entries for everything below `folder`, paths relative to it; empty folders kept. */
function folderEntries(svc: Service, account: Account, folder: Item, prefix: string): ZipEntry[] {
  const entries: ZipEntry[] = [];
  for (const child of children(svc, account, folder.id)) {
    const name = `${prefix}${child.name}`;
    if (child.type === "file") {
      entries.push({ name, data: contentOf(svc, child) });
    } else {
      const inner = folderEntries(svc, account, child, `${name}/`);
      entries.push(...(inner.length > 0 ? inner : [{ name: `${name}/`, data: Buffer.alloc(0) }]));
    }
  }
  return entries;
}

/** Names that occur twice in one archive get " (2)", " (3)"... before their extension. */
function uniqueName(name: string, taken: Set<string>): string {
  let candidate = name;
  const dot = name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  for (let n = 2; taken.has(candidate); n++) candidate = `${stem} (${n})${ext}`;
  taken.add(candidate);
  return candidate;
}

function contentDisposition(name: string): string {
  return `attachment; filename*=UTF-8''${encodeURIComponent(name)}`;
}

function replyZip(ex: RouteContext["ex"], name: string, entries: ZipEntry[]): void {
  const headers = { "Content-Type": "application/zip", "Content-Disposition": contentDisposition(name) };
  reply(ex, 200, headers, buildZip(entries));
}

async function folderDownload({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folder = getFolder(svc, account, params.id!);
  replyZip(ex, `${folder.name}.zip`, folderEntries(svc, account, folder, ""));
}

async function filesDownload({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { ids: { type: "stringArray" } });
  const ids = body.ids as string[];
  if (ids.length === 0) throw new HttpError(400, "ids should not be empty");
  const taken = new Set<string>();
  const entries = ids.map((id) => {
    const file = getFile(svc, account, id);
    return { name: uniqueName(file.name, taken), data: contentOf(svc, file) };
  });
  replyZip(ex, "files.zip", entries);
}

export const downloadRoutes: Route[] = [
  { method: "GET", pattern: "/storage/files/:id/download-url", handler: downloadUrl },
  { method: "GET", pattern: "/storage/folders/:id/download", handler: folderDownload },
  { method: "POST", pattern: "/storage/files/download-zip", handler: filesDownload },
];
