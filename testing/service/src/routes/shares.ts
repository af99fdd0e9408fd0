// What is shared: items with a public link, and the folders other accounts made this one a
// member of.
import { authenticate } from "../accounts.ts";
import { replyJson } from "../http.ts";
import { fileRecord, folderRecord, liveItems } from "../storage.ts";
import type { Route, RouteContext } from "../router.ts";
import { incomingShares } from "./members.ts";

type Shareable = { shared?: boolean };

async function sharedFiles({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const files = liveItems(svc, account.id).filter((i) => i.type === "file" && (i as Shareable).shared === true);
  replyJson(ex, 200, { files: files.map(fileRecord) });
}

async function sharedFolders({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const folders = liveItems(svc, account.id).filter((i) => i.type === "folder" && (i as Shareable).shared === true);
  replyJson(ex, 200, { folders: folders.map(folderRecord) });
}

async function sharedWithMe({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  replyJson(ex, 200, incomingShares(svc, account));
}

export const shareRoutes: Route[] = [
  { method: "GET", pattern: "/storage/shared", handler: sharedFiles },
  { method: "GET", pattern: "/storage/shared-folders", handler: sharedFolders },
  { method: "GET", pattern: "/storage/shared-with-me", handler: sharedWithMe },
];
