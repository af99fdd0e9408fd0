// Making new files from existing ones: a copy, the files of a zip archive, and a zip of files.
import { authenticate } from "../accounts.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { persist } from "../service.ts";
import { addItem, checkParent, checkQuota, children, fileRecord, getFile } from "../storage.ts";
import { checkName, checkShape } from "../validate.ts";
import { buildZip } from "../zip.ts";
import { readContent, storeContent, typeOfName } from "../content.ts";
import { readZip } from "../unzip.ts";
import type { Account, Item } from "../state.ts";
import type { Service } from "../service.ts";
import type { Route, RouteContext } from "../router.ts";

/** "a.txt" becomes "a (copy).txt", then "a (copy 2).txt" while that name is taken in the folder. */
function copyName(svc: Service, account: Account, file: Item): string {
  const taken = new Set(children(svc, account, file.parentId).map((i) => i.name));
  const dot = file.name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [file.name.slice(0, dot), file.name.slice(dot)] : [file.name, ""];
  let candidate = `${stem} (copy)${ext}`;
  for (let n = 2; taken.has(candidate); n++) candidate = `${stem} (copy ${n})${ext}`;
  return candidate;
}

async function copy({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  checkShape(await readJsonObject(ex), {});
  checkQuota(svc, account, file.size);
  const created = addItem(svc, account, {
    type: "file",
    name: copyName(svc, account, file),
    parentId: file.parentId,
    size: file.size,
    mimeType: file.mimeType,
    contentKey: storeContent(svc, account, readContent(svc, file), file.mimeType ?? "application/octet-stream"),
  });
  persist(svc);
  replyJson(ex, 201, fileRecord(created));
}

/** Entry paths become folders and files below `root`; a name the drive would refuse stops it all. */
function entryParts(name: string): string[] {
  const parts = name.split("/").filter((part) => part !== "");
  for (const part of parts) checkName(part);
  return parts;
}

async function extract({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const archive = getFile(svc, account, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { folderId: { type: "nullableString", optional: true } });
  const target = (body.folderId ?? null) as string | null;
  checkParent(svc, account, target);
  const entries = readZip(readContent(svc, archive)).map((e) => ({ parts: entryParts(e.name), data: e.data, dir: e.name.endsWith("/") }));
  checkQuota(svc, account, entries.reduce((sum, e) => sum + e.data.length, 0));
  const base = archive.name.replace(/\.zip$/i, "") || archive.name;
  const root = addItem(svc, account, { type: "folder", name: base, parentId: target });
  const folders = new Map<string, string>([["", root.id]]);
  const folderOf = (parts: string[]): string => {
    let key = "";
    for (const part of parts) {
      const next = key === "" ? part : `${key}/${part}`;
      if (!folders.has(next)) folders.set(next, addItem(svc, account, { type: "folder", name: part, parentId: folders.get(key)! }).id);
      key = next;
    }
    return folders.get(key)!;
  };
  let count = 0;
  for (const entry of entries) {
    if (entry.parts.length === 0) continue;
    if (entry.dir) {
      folderOf(entry.parts);
      continue;
    }
    const name = entry.parts[entry.parts.length - 1]!;
    const mimeType = typeOfName(name);
    addItem(svc, account, {
      type: "file",
      name,
      parentId: folderOf(entry.parts.slice(0, -1)),
      size: entry.data.length,
      mimeType,
      contentKey: storeContent(svc, account, entry.data, mimeType),
    });
    count += 1;
  }
  persist(svc);
  replyJson(ex, 200, { count, folderId: root.id });
}

async function compress({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { ids: { type: "stringArray" }, name: { type: "string" }, folderId: { type: "nullableString", optional: true } });
  const ids = body.ids as string[];
  if (ids.length === 0) throw new HttpError(400, "ids should not be empty");
  // The archive's name is the given one with ".zip" added: both must be names, or an empty or
  // "." name would slip through as ".zip" or "..zip".
  checkName(body.name as string);
  const name = `${body.name as string}.zip`;
  checkName(name);
  const target = (body.folderId ?? null) as string | null;
  checkParent(svc, account, target);
  const files = ids.map((id) => getFile(svc, account, id));
  const taken = new Set<string>();
  const zip = buildZip(
    files.map((file) => {
      let entry = file.name;
      for (let n = 2; taken.has(entry); n++) entry = file.name.replace(/(\.[^.]*)?$/, (ext) => ` (${n})${ext}`);
      taken.add(entry);
      return { name: entry, data: readContent(svc, file) };
    }),
  );
  checkQuota(svc, account, zip.length);
  const created = addItem(svc, account, {
    type: "file",
    name,
    parentId: target,
    size: zip.length,
    mimeType: "application/zip",
    contentKey: storeContent(svc, account, zip, "application/zip"),
  });
  persist(svc);
  replyJson(ex, 201, fileRecord(created));
}

export const copyRoutes: Route[] = [
  { method: "POST", pattern: "/storage/files/:id/copy", handler: copy },
  { method: "POST", pattern: "/storage/files/:id/extract", handler: extract },
  { method: "POST", pattern: "/storage/compress", handler: compress },
];
