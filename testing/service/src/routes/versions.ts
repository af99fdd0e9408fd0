// A file's earlier versions: list, restore, delete, download.
import { authenticate } from "../accounts.ts";
import { HttpError, replyJson } from "../http.ts";
import { presign } from "../presign.ts";
import { persist } from "../service.ts";
import { checkQuota, fileRecord, getFile, touch } from "../storage.ts";
import { dropVersion, keepVersion, RETENTION_DAYS, versionsOf, type FileVersion } from "../versions.ts";
import type { Account, Item } from "../state.ts";
import type { Service } from "../service.ts";
import type { Route, RouteContext } from "../router.ts";

function versionRecord(version: FileVersion): object {
  const { id, size, versionedAt, name, label } = version;
  return label === undefined ? { id, size, versionedAt, name } : { id, size, versionedAt, name, label };
}

function findVersion(svc: Service, account: Account, params: Record<string, string>): { file: Item; version: FileVersion } {
  const file = getFile(svc, account, params.id!);
  const version = versionsOf(svc.state, file.id).find((v) => v.id === params.versionId);
  if (!version) throw new HttpError(404, "Version not found");
  return { file, version };
}

async function list({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const file = getFile(svc, account, params.id!);
  replyJson(ex, 200, {
    retentionDays: RETENTION_DAYS,
    current: { size: file.size, updatedAt: file.updatedAt },
    versions: versionsOf(svc.state, file.id).map(versionRecord),
  });
}

/** The current content is kept as a version first, so a restore loses nothing. */
async function restore({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const { file, version } = findVersion(svc, account, params);
  checkQuota(svc, account, version.size - file.size);
  dropVersion(svc, file.id, version);
  keepVersion(svc, file);
  file.size = version.size;
  file.mimeType = version.mimeType;
  file.contentKey = version.contentKey;
  file.dedupKey = null;
  touch(svc, file);
  persist(svc);
  replyJson(ex, 200, fileRecord(file));
}

async function remove({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const { file, version } = findVersion(svc, account, params);
  dropVersion(svc, file.id, version);
  replyJson(ex, 200, { ok: true });
}

async function downloadUrl({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const { version } = findVersion(svc, account, params);
  const expiresAt = new Date(Date.now() + account.urlTtlSeconds * 1000).toISOString();
  replyJson(ex, 200, { url: presign(svc, "GET", version.contentKey, account.urlTtlSeconds), expiresAt });
}

export const versionRoutes: Route[] = [
  { method: "GET", pattern: "/storage/files/:id/versions", handler: list },
  { method: "POST", pattern: "/storage/files/:id/versions/:versionId/restore", handler: restore },
  { method: "DELETE", pattern: "/storage/files/:id/versions/:versionId", handler: remove },
  { method: "GET", pattern: "/storage/files/:id/versions/:versionId/download-url", handler: downloadUrl },
];
