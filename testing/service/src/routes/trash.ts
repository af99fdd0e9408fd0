// The Trash: deleted items stay restorable until they are deleted for good or the Trash is emptied.
import { authenticate } from "../accounts.ts";
import { accountItems, notePurged } from "../account_index.ts";
import { HttpError, replyJson } from "../http.ts";
import { persist, persistRecord, type Service } from "../service.ts";
import { fileRecord, folderRecord, touch } from "../storage.ts";
import type { Account, Item } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

function inTrash(item: Item | undefined): item is Item {
  return item !== undefined && item.deleted && item.purged !== true;
}

function trashedItems(svc: Service, account: Account): Item[] {
  return [...accountItems(svc.state, account.id)].filter(inTrash);
}

/** What the Trash shows: deleted items whose folder is not itself in the Trash. */
function trashRoots(svc: Service, account: Account): Item[] {
  return trashedItems(svc, account).filter((i) => i.parentId === null || !inTrash(svc.state.items[i.parentId]));
}

function trashedItem(svc: Service, account: Account, kind: "files" | "folders", id: string): Item {
  const item = svc.state.items[id];
  const type = kind === "files" ? "file" : "folder";
  if (!inTrash(item) || item.accountId !== account.id || item.type !== type) {
    throw new HttpError(404, kind === "files" ? "File not found" : "Folder not found");
  }
  return item;
}

function trashedBelow(svc: Service, account: Account, folder: Item): Item[] {
  return trashedItems(svc, account).filter((i) => i.parentId === folder.id);
}

/** Back where it was, or at the top level when that folder is gone. */
function restoreTree(svc: Service, account: Account, item: Item): void {
  const parent = item.parentId === null ? undefined : svc.state.items[item.parentId];
  if (parent !== undefined && parent.deleted) item.parentId = null;
  item.deleted = false;
  touch(svc, item);
  if (item.type === "folder") {
    for (const child of trashedBelow(svc, account, item)) restoreTree(svc, account, child);
  }
}

function purgeTree(svc: Service, account: Account, item: Item): void {
  if (item.type === "folder") {
    for (const child of trashedBelow(svc, account, item)) purgeTree(svc, account, child);
  }
  forGood(svc, item);
}

function forGood(svc: Service, item: Item): void {
  item.purged = true;
  notePurged(svc.state, item);
  persistRecord(svc, "items", item.id);
}

async function listTrash({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const roots = trashRoots(svc, account);
  replyJson(ex, 200, {
    folders: roots.filter((i) => i.type === "folder").map(folderRecord),
    files: roots.filter((i) => i.type === "file").map(fileRecord),
  });
}

function kindRoutes(kind: "files" | "folders"): Route[] {
  const base = `/storage/${kind}/:id`;
  const restore = async ({ svc, ex, params }: RouteContext) => {
    const account = authenticate(svc, ex);
    const item = trashedItem(svc, account, kind, params.id!);
    restoreTree(svc, account, item);
    persist(svc);
    replyJson(ex, 200, kind === "files" ? fileRecord(item) : folderRecord(item));
  };
  const purge = async ({ svc, ex, params }: RouteContext) => {
    const account = authenticate(svc, ex);
    purgeTree(svc, account, trashedItem(svc, account, kind, params.id!));
    replyJson(ex, 200, { ok: true });
  };
  return [
    { method: "POST", pattern: `${base}/restore`, handler: restore },
    { method: "DELETE", pattern: `${base}/permanent`, handler: purge },
  ];
}

async function emptyTrash({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  for (const item of trashedItems(svc, account)) forGood(svc, item);
  replyJson(ex, 200, { ok: true });
}

export const trashRoutes: Route[] = [
  { method: "GET", pattern: "/storage/trash", handler: listTrash },
  { method: "POST", pattern: "/storage/trash/empty", handler: emptyTrash },
  ...kindRoutes("files"),
  ...kindRoutes("folders"),
];
