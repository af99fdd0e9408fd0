// Earlier contents of files. A replaced content is kept as a version for the retention period.
import crypto from "node:crypto";
import { persistRecord, type Service } from "./service.ts";
import { now, type Item, type State } from "./state.ts";

export const RETENTION_DAYS = 30;

export interface FileVersion {
  id: string;
  fileId: string;
  name: string;
  size: number;
  mimeType: string | null;
  contentKey: string;
  versionedAt: string;
  label?: string;
}

type WithVersions = State & { versions?: Record<string, FileVersion[]> };

/** The versions of a file, newest first. */
export function versionsOf(state: State, fileId: string): readonly FileVersion[] {
  return (state as WithVersions).versions?.[fileId] ?? [];
}

/** The file's list of versions to change, saved with the change. */
function changeVersions(svc: Service, fileId: string): FileVersion[] {
  const all = ((svc.state as WithVersions).versions ??= {});
  persistRecord(svc, "versions", fileId);
  return (all[fileId] ??= []);
}

/** Keeps the file's current content as its newest version, before it is replaced. */
export function keepVersion(svc: Service, file: Item, label?: string): void {
  if (file.contentKey === null) return;
  changeVersions(svc, file.id).unshift({
    id: crypto.randomUUID(),
    fileId: file.id,
    name: file.name,
    size: file.size,
    mimeType: file.mimeType,
    contentKey: file.contentKey,
    versionedAt: now(),
    ...(label === undefined ? {} : { label }),
  });
}

export function dropVersion(svc: Service, fileId: string, version: FileVersion): void {
  const versions = changeVersions(svc, fileId);
  versions.splice(versions.indexOf(version), 1);
}
