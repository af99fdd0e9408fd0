// Cloud versions that come down beside a local file instead of over it, and the check whether a
// local file already holds a cloud file's bytes.
import { attempt } from "./failures";
import { intend, probe_gone } from "./journal";
import { cloud_copy_name, local_path, rel_below, split_rel_path } from "./names";
import { key_of, stamp_of, type Pass } from "./pass_state";
import { SYNC_TEXT, type LocalStamp, type PlacedDownload } from "./types";

// Enough for any folder a person keeps; past it the disk is not answering plainly.
const MAX_COPY_NUMBER = 1000;

export interface CopyPath {
  key: string;
  rel: string;
  absPath: string;
}

// A name beside `rel` that neither the listing, the node map nor the disk already holds; none
// when every name up to the limit is taken.
export async function free_copy_path(pass: Pass, rel: string, taken: Set<string>): Promise<CopyPath | null> {
  const { relDir, name } = split_rel_path(rel);
  for (let number = 1; number <= MAX_COPY_NUMBER; number += 1) {
    const copy_rel = (relDir ? `${relDir}/` : "") + cloud_copy_name(name, number);
    const key = key_of(pass, copy_rel);
    const absPath = local_path(pass.root, copy_rel);
    if (absPath === null) throw new Error(SYNC_TEXT.failed);
    if (pass.local.has(key) || pass.nodes.has(key) || taken.has(key)) continue;
    if (await pass.deps.host.path_exists(absPath)) continue;
    taken.add(key);
    return { key, rel: copy_rel, absPath };
  }
  return null;
}

// What the engine downloads: a cloud file (or its earlier version `versionId`) with the size the
// service gave for it, past which the host stops the download. A file saved again with more bytes
// since that size was read then fails this pass and comes down in the next, whose feed tells the
// new size; a size the service gave in no usable form leaves the host's own bound.
export interface CloudSource {
  id: string;
  size?: number | null;
  versionId?: string;
}

function usable_size(size: number | null | undefined): number | undefined {
  return typeof size === "number" && Number.isSafeInteger(size) && size >= 0 ? size : undefined;
}

// The cloud file written to absPath, which it replaces only while absPath still has the `expected`
// stamp (null: while nothing is there); otherwise it lands beside it as a cloud copy.
// Where it landed, or null after a failure, counted under `rel`, the path the cloud file belongs at.
export async function download(
  pass: Pass,
  source: CloudSource,
  rel: string,
  absPath: string | undefined,
  expected: LocalStamp | null,
): Promise<PlacedDownload | null> {
  let placed: PlacedDownload | null = null;
  const { id, versionId } = source;
  const size = usable_size(source.size);
  const fetch = async () =>
    void (placed = await pass.deps.host.download_sync(pass.token, id, absPath!, pass.root, expected, size, versionId));
  if (absPath !== undefined && (await attempt(pass, fetch))) pass.fetched += 1;
  else {
    pass.failed_downloads.push(rel);
    pass.unfetched.add(id);
  }
  if (placed !== null) note_copy(pass, placed, rel);
  return placed;
}

// Every download that did not land where its cloud file belongs is a cloud copy beside that file.
function note_copy(pass: Pass, placed: PlacedDownload, rel: string): void {
  if (placed.path !== local_path(pass.root, rel)) pass.copies.set(placed.path, rel);
}

// The copies of the pass as the status names them: the files they stand beside, and their own paths.
export function kept_copies(pass: Pass): { beside: string[]; copies: string[] } {
  const entries = [...pass.copies];
  return { beside: entries.map(([, rel]) => rel), copies: entries.map(([path]) => rel_below(pass.root, path)) };
}

// The cloud version comes down beside the local file `beside` (an absolute path) under a free copy
// name, to be compared with it. The probe's intent is written first: a pass that ends before the
// probe goes again leaves it to the next, which takes away a probe holding the local file's bytes
// rather than sending it up as a copy.
export async function download_beside(
  pass: Pass,
  source: CloudSource,
  rel: string,
  taken: Set<string>,
  beside: string,
): Promise<PlacedDownload | null> {
  const copy = await free_copy_path(pass, rel, taken);
  if (copy !== null) await intend(pass, { kind: "probe", path: copy.absPath, beside });
  return download(pass, source, rel, copy?.absPath, null);
}

// Whether a download landed where it was asked to: otherwise something took the path meanwhile.
export function landed_at(placed: PlacedDownload, absPath: string): boolean {
  return placed.path === absPath;
}

// Whatever the listing did not report but the disk holds at this path: a folder, a link, a file
// in a folder the walk skips. It is kept like an untracked local file, never replaced.
export function unlisted_at(pass: Pass, absPath: string): Promise<boolean> {
  return pass.deps.host.path_exists(absPath);
}

// Equal bytes, as far as the host can tell: anything it cannot compare counts as different.
export async function same_bytes(pass: Pass, path: string, otherPath: string): Promise<boolean> {
  return pass.deps.host.same_content(path, otherPath).catch(() => false);
}

// A file this pass placed (a probe, a copy of equal bytes) goes again, but only as it was placed:
// a save the user made into it meanwhile makes it the user's own file, which stays and syncs as
// any other. Either way it is no cloud copy the pass leaves behind. False when the host could
// not remove it.
export async function remove_quietly(pass: Pass, placed: PlacedDownload): Promise<boolean> {
  return pass.deps.host.remove_file(placed.path, stamp_of(placed)).then(
    () => {
      pass.copies.delete(placed.path);
      probe_gone(pass, placed.path);
      return true;
    },
    () => false,
  );
}

// Whether the local file at `rel` holds the cloud file's bytes: the cloud version comes down to a
// free copy name beside it, is compared and removed again. False when it could not be fetched.
export async function same_as_cloud(pass: Pass, source: CloudSource, rel: string, localPath: string): Promise<boolean> {
  const placed = await download_beside(pass, source, rel, new Set(), localPath);
  if (placed === null) return false;
  const same = await same_bytes(pass, localPath, placed.path);
  return (await remove_quietly(pass, placed)) && same;
}
