// The file views' reads: usage, search, recent and starred files, and the star itself.
import { authenticate } from "../accounts.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { persistRecord } from "../service.ts";
import { fileRecord, folderRecord, getFile, listedFileRecord, liveItems, usedBytes } from "../storage.ts";
import type { Route, RouteContext } from "../router.ts";

const RECENT_LIMIT = 50;

async function usage({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  replyJson(ex, 200, { used: usedBytes(svc, account.id), limit: account.quota });
}

/** Names containing the query, ignoring letter case, anywhere in the drive. */
async function search({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const query = (ex.url.searchParams.get("q") ?? "").toLowerCase();
  const found = liveItems(svc, account.id)
    .filter((i) => i.name.toLowerCase().includes(query))
    .sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  replyJson(ex, 200, {
    folders: found.filter((i) => i.type === "folder").map(folderRecord),
    files: found.filter((i) => i.type === "file").map(listedFileRecord(svc)),
  });
}

async function recent({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const files = liveItems(svc, account.id)
    .filter((i) => i.type === "file")
    .sort((a, b) => (a.updatedAt < b.updatedAt ? 1 : a.updatedAt > b.updatedAt ? -1 : b.seq - a.seq))
    .slice(0, RECENT_LIMIT);
  replyJson(ex, 200, { files: files.map(listedFileRecord(svc)) });
}

async function starred({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const files = liveItems(svc, account.id).filter((i) => i.type === "file" && i.starred === true);
  replyJson(ex, 200, { files: files.map(listedFileRecord(svc)) });
}

async function star({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  const body = await readJsonObject(ex);
  if (Object.keys(body).some((key) => key !== "starred")) throw new HttpError(400, "only starred may be sent");
  if (typeof body.starred !== "boolean") throw new HttpError(400, "starred must be a boolean");
  file.starred = body.starred;
  persistRecord(svc, "items", file.id);
  replyJson(ex, 200, fileRecord(file));
}

export const viewRoutes: Route[] = [
  { method: "GET", pattern: "/storage/usage", handler: usage },
  { method: "GET", pattern: "/storage/search", handler: search },
  { method: "GET", pattern: "/storage/recent", handler: recent },
  { method: "GET", pattern: "/storage/starred", handler: starred },
  { method: "PATCH", pattern: "/storage/files/:id/star", handler: star },
];
