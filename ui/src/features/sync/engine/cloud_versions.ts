// What the cloud says of a file's versions, and what the engine reads from it.
import type { Pass } from "./pass_state";
import { CLOUD_GONE, UNKNOWN_VERSION, type CloudVersions, type Version } from "./types";

// The cloud file's versions; "gone" when the cloud no longer has it, null when they could not be read.
export async function read_versions(pass: Pass, remoteId: string): Promise<CloudVersions | "gone" | null> {
  if (!remoteId) return null;
  try {
    return await pass.deps.cloud.file_versions(remoteId);
  } catch (error) {
    return error === CLOUD_GONE ? "gone" : null;
  }
}

// The current version, when it has the size this computer sent (unknown otherwise: someone changed it since).
export function current_of(now: CloudVersions, size: number): Version {
  return now.current.size === size && typeof now.current.updatedAt === "string" ? now.current.updatedAt : UNKNOWN_VERSION;
}

// The replacements kept since a look that found `newest` as the newest earlier version (null: none).
export function kept_since(newest: string | null, after: CloudVersions): number {
  const found = newest === null ? -1 : after.versions.findIndex((version) => version.id === newest);
  return found === -1 ? after.versions.length : found;
}
