// Browsing and the folder and item calls: create folder, delete, rename, move.
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { authenticate } from "../accounts.ts";
import { persist } from "../service.ts";
import {
  addItem, checkParent, children, deleteTree, fileRecord, folderRecord, getFile, getFolder,
  isWithin, itemRecord, listedFileRecord, touch,
} from "../storage.ts";
import { checkName, checkShape } from "../validate.ts";
import type { Account, Item } from "../state.ts";
import type { Service } from "../service.ts";
import type { Route, RouteContext } from "../router.ts";
import { browsableFolder } from "./members.ts";

async function browse({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folderId = ex.url.searchParams.get("folderId");
  // A folder shared with this account lists as its owner's.
  const { folder, owner } = folderId === null ? { folder: null, owner: account } : browsableFolder(svc, account, folderId);
  const listed = children(svc, owner, folder?.id ?? null);
  replyJson(ex, 200, {
    folder: folder ? folderRecord(folder) : null,
    folders: listed.filter((i) => i.type === "folder").map(folderRecord),
    files: listed.filter((i) => i.type === "file").map(listedFileRecord(svc)),
  });
}

async function createFolder({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, { name: { type: "string" }, parentId: { type: "nullableString", optional: true } });
  const parentId = (body.parentId ?? null) as string | null;
  checkName(body.name as string);
  checkParent(svc, account, parentId);
  const folder = addItem(svc, account, { type: "folder", name: body.name as string, parentId });
  persist(svc);
  replyJson(ex, 201, folderRecord(folder));
}

function itemOfKind(svc: Service, account: Account, kind: string, id: string): Item {
  return kind === "files" ? getFile(svc, account, id) : getFolder(svc, account, id);
}

function kindRoutes(kind: "files" | "folders"): Route[] {
  const base = `/storage/${kind}/:id`;
  return [
    { method: "DELETE", pattern: base, handler: (ctx) => deleteItem(ctx, kind) },
    { method: "PATCH", pattern: `${base}/rename`, handler: (ctx) => renameItem(ctx, kind) },
    { method: "PATCH", pattern: `${base}/move`, handler: (ctx) => moveItem(ctx, kind) },
  ];
}

async function deleteItem({ svc, ex, params }: RouteContext, kind: string): Promise<void> {
  const account = authenticate(svc, ex);
  const item = itemOfKind(svc, account, kind, params.id!);
  deleteTree(svc, account, item);
  persist(svc);
  replyJson(ex, 200, { ok: true });
}

async function renameItem({ svc, ex, params }: RouteContext, kind: string): Promise<void> {
  const account = authenticate(svc, ex);
  const item = itemOfKind(svc, account, kind, params.id!);
  const body = await readJsonObject(ex);
  checkShape(body, { name: { type: "string" } });
  checkName(body.name as string);
  item.name = body.name as string;
  touch(svc, item);
  persist(svc);
  replyJson(ex, 200, itemRecord(item));
}

/** Files name their destination folderId, folders parentId; null is the drive's root. */
async function moveItem({ svc, ex, params }: RouteContext, kind: string): Promise<void> {
  const account = authenticate(svc, ex);
  const item = itemOfKind(svc, account, kind, params.id!);
  const body = await readJsonObject(ex);
  const member = kind === "files" ? "folderId" : "parentId";
  checkShape(body, { [member]: { type: "nullableString" } });
  const destination = body[member] as string | null;
  checkParent(svc, account, destination);
  if (item.type === "folder" && isWithin(svc, destination, item.id)) {
    throw new HttpError(400, "A folder cannot be moved into itself or one of its subfolders");
  }
  item.parentId = destination;
  touch(svc, item);
  persist(svc);
  replyJson(ex, 200, itemRecord(item));
}

export const itemRoutes: Route[] = [
  { method: "GET", pattern: "/storage/browse", handler: browse },
  { method: "POST", pattern: "/storage/folders", handler: createFolder },
  ...kindRoutes("files"),
  ...kindRoutes("folders"),
];
