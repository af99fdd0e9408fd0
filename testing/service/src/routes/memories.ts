// The Memories settings of an account.
import { authenticate } from "../accounts.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { persist, type Service } from "../service.ts";
import { getFolder } from "../storage.ts";
import type { Account, State } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

export interface MemoriesSettings {
  notify: boolean;
  hideBefore: string | null;
  excludedFolderIds: string[];
}

type WithMemories = State & { memories?: Record<string, MemoriesSettings> };

export function settingsOf(svc: Service, account: Account): MemoriesSettings {
  const all = ((svc.state as WithMemories).memories ??= {});
  return (all[account.id] ??= { notify: true, hideBefore: null, excludedFolderIds: [] });
}

/** Folders deleted since they were hidden drop out of the names, not out of the list. */
function settingsRecord(svc: Service, account: Account): object {
  const settings = settingsOf(svc, account);
  const excludedFolders = settings.excludedFolderIds.flatMap((id) => {
    const folder = svc.state.items[id];
    return folder && folder.accountId === account.id && !folder.deleted ? [{ id, name: folder.name }] : [];
  });
  return { ...settings, excludedFolders };
}

async function read({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  replyJson(ex, 200, settingsRecord(svc, account));
}

async function update({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  for (const key of Object.keys(body)) {
    if (!["notify", "hideBefore", "excludedFolderIds"].includes(key)) throw new HttpError(400, `property ${key} should not exist`);
  }
  if ("notify" in body && typeof body.notify !== "boolean") throw new HttpError(400, "notify must be a boolean value");
  if ("hideBefore" in body && body.hideBefore !== null && (typeof body.hideBefore !== "string" || Number.isNaN(Date.parse(body.hideBefore)))) {
    throw new HttpError(400, "hideBefore must be a valid ISO 8601 date string");
  }
  const ids = body.excludedFolderIds;
  if (ids !== undefined && (!Array.isArray(ids) || !ids.every((id) => typeof id === "string"))) {
    throw new HttpError(400, "each value in excludedFolderIds must be a string");
  }
  for (const id of (ids as string[] | undefined) ?? []) getFolder(svc, account, id);
  const settings = settingsOf(svc, account);
  if (typeof body.notify === "boolean") settings.notify = body.notify;
  if ("hideBefore" in body) settings.hideBefore = body.hideBefore as string | null;
  if (ids !== undefined) settings.excludedFolderIds = [...new Set(ids as string[])];
  persist(svc);
  replyJson(ex, 200, settingsRecord(svc, account));
}

export const memoriesRoutes: Route[] = [
  { method: "GET", pattern: "/storage/memories/settings", handler: read },
  { method: "PUT", pattern: "/storage/memories/settings", handler: update },
];
