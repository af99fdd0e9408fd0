// Earlier contents of files. A replaced content is kept as a version for the retention period.
import crypto from "node:crypto";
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
export function versionsOf(state: State, fileId: string): FileVersion[] {
  const all = ((state as WithVersions).versions ??= {});
  return (all[fileId] ??= []);
}

/** Keeps the file's current content as its newest version, before it is replaced. */
export function keepVersion(state: State, file: Item, label?: string): void {
  if (file.contentKey === null) return;
  versionsOf(state, file.id).unshift({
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
