// The drive tree of each account: folders and files, their change-feed positions and usage.
import crypto from "node:crypto";
import { accountItems, accountUsedBytes, noteChange } from "./account_index.ts";
import { HttpError } from "./http.ts";
import { presign } from "./presign.ts";
import { nextSeq, now, type Account, type Item } from "./state.ts";
import { persistChange, type Service } from "./service.ts";

export const QUOTA_TEXT = "Storage quota exceeded";

export function liveItems(svc: Service, accountId: string): Item[] {
  const live: Item[] = [];
  for (const item of accountItems(svc.state, accountId)) if (!item.deleted) live.push(item);
  return live;
}

export function usedBytes(svc: Service, accountId: string): number {
  return accountUsedBytes(svc.state, accountId);
}

/** Refuses to grow the account's content by `growth` bytes beyond its quota. */
export function checkQuota(svc: Service, account: Account, growth: number): void {
  if (usedBytes(svc, account.id) + growth > account.quota) throw new HttpError(400, QUOTA_TEXT);
}

function findItem(svc: Service, account: Account, id: string, type: Item["type"]): Item | undefined {
  const item = svc.state.items[id];
  return item && item.accountId === account.id && item.type === type && !item.deleted ? item : undefined;
}

export function getFile(svc: Service, account: Account, id: string): Item {
  const item = findItem(svc, account, id, "file");
  if (!item) throw new HttpError(404, "File not found");
  return item;
}

export function getFolder(svc: Service, account: Account, id: string): Item {
  const item = findItem(svc, account, id, "folder");
  if (!item) throw new HttpError(404, "Folder not found");
  return item;
}

/** A parent reference: null is the drive's root; anything else must be a live folder. */
export function checkParent(svc: Service, account: Account, parentId: string | null): void {
  if (parentId !== null) getFolder(svc, account, parentId);
}

/** Marks the item changed, moving it to the end of the change feed. */
export function touch(svc: Service, item: Item): void {
  item.updatedAt = now();
  item.seq = nextSeq(svc.state);
  recordChange(svc, item);
}

/** Callers change an item before they touch it, so the copy is the item as the change left it. */
function recordChange(svc: Service, item: Item): void {
  const snapshot = { ...item };
  svc.state.history.push(snapshot);
  noteChange(svc.state, item, snapshot);
  persistChange(svc, item, snapshot);
}

interface NewItem {
  type: Item["type"];
  name: string;
  parentId: string | null;
  size?: number;
  mimeType?: string | null;
  contentKey?: string | null;
}

export function addItem(svc: Service, account: Account, fields: NewItem): Item {
  const stamp = now();
  const item: Item = {
    id: crypto.randomUUID(),
    accountId: account.id,
    type: fields.type,
    name: fields.name,
    parentId: fields.parentId,
    size: fields.size ?? 0,
    mimeType: fields.mimeType ?? null,
    contentKey: fields.contentKey ?? null,
    dedupKey: null,
    createdAt: stamp,
    updatedAt: stamp,
    deleted: false,
    seq: nextSeq(svc.state),
  };
  svc.state.items[item.id] = item;
  recordChange(svc, item);
  return item;
}

/** The file that a finished upload becomes: the stored object `key` under `parentId`. */
export function addUploadedFile(
  svc: Service,
  account: Account,
  upload: { name: string; parentId: string | null; key: string; size: number; mimeType: string },
): Item {
  const { name, parentId, key, size, mimeType } = upload;
  return addItem(svc, account, { type: "file", name, parentId, size, mimeType, contentKey: key });
}

export function children(svc: Service, account: Account, parentId: string | null): Item[] {
  return liveItems(svc, account.id)
    .filter((i) => i.parentId === parentId)
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : a.seq - b.seq));
}

/** Deletes the item and, for a folder, everything below it; each gets a delete entry in the feed. */
export function deleteTree(svc: Service, account: Account, item: Item): void {
  if (item.type === "folder") {
    for (const child of children(svc, account, item.id)) deleteTree(svc, account, child);
  }
  item.deleted = true;
  touch(svc, item);
}

/** True when `folderId` is `ancestorId` or lies somewhere below it. */
export function isWithin(svc: Service, folderId: string | null, ancestorId: string): boolean {
  for (let id = folderId; id !== null; id = svc.state.items[id]?.parentId ?? null) {
    if (id === ancestorId) return true;
  }
  return false;
}

export function folderRecord(item: Item): object {
  return {
    id: item.id,
    name: item.name,
    parentId: item.parentId,
    shared: item.shared === true,
    createdAt: item.createdAt,
    updatedAt: item.updatedAt,
  };
}

export function fileRecord(item: Item): object {
  return {
    id: item.id,
    name: item.name,
    folderId: item.parentId,
    size: item.size,
    mimeType: item.mimeType,
    starred: item.starred === true,
    shared: item.shared === true,
    createdAt: item.createdAt,
    updatedAt: item.updatedAt,
  };
}

export function itemRecord(item: Item): object {
  return item.type === "file" ? fileRecord(item) : folderRecord(item);
}

/** A file as the views list it: pictures carry a signed address of their content as thumbnail. */
export function listedFileRecord(svc: Service): (item: Item) => object {
  return (item) => {
    const record = fileRecord(item);
    const account = svc.state.accounts[item.accountId];
    if (!account || item.contentKey === null || !(item.mimeType ?? "").startsWith("image/")) return record;
    return { ...record, thumbUrl: presign(svc, "GET", item.contentKey, account.urlTtlSeconds) };
  };
}
