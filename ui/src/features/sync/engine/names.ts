// Names and paths: cloud names become local paths here, and only names that stay one component
// inside the sync folder get through; local names that the cloud cannot take, or that are never
// synced, are told apart here too.
import { SYNC_PATH_MAX_BYTES, SYNC_PATH_MAX_DEPTH, type FolderMap, type LocalFile } from "./types";

// The host writes a download to `<name>.<16 lowercase hex>.lhpart` beside its place and renames
// it there once it is whole.
const PART_SUFFIX = ".lhpart";
const OWN_PART_NAME = /.\.[0-9a-f]{16}\.lhpart$/s;

// The name of the cloud version kept beside a local file; from the second copy on, numbered so
// that an earlier copy is never replaced.
export function cloud_copy_name(name: string, number = 1): string {
  const mark = number > 1 ? ` (cloud copy ${number})` : " (cloud copy)";
  const dot = name.lastIndexOf(".");
  if (dot <= 0) return name + mark;
  return name.slice(0, dot) + mark + name.slice(dot);
}

// The bytes a text takes in UTF-8, as a local name, counted only until they pass the path limit.
// A lone surrogate counts as the replacement character it would be written as.
function utf8_length(text: string): number {
  let bytes = 0;
  for (const char of text) {
    const code = char.codePointAt(0)!;
    bytes += code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    if (bytes > SYNC_PATH_MAX_BYTES) break;
  }
  return bytes;
}

const past_bounds = (bytes: number, depth: number): boolean => bytes > SYNC_PATH_MAX_BYTES || depth > SYNC_PATH_MAX_DEPTH;

// The names from the top down to the item's own, or null once they pass the path bounds: the
// walk up a chain of thousands of folders stops there, and no longer path is ever made.
function walk_names(folders: FolderMap, parentId: string | null | undefined, name: string): string[] | null {
  const names = [name];
  let bytes = utf8_length(name);
  const seen = new Set<string>();
  for (let id = parentId; id && !seen.has(id) && !past_bounds(bytes, names.length); ) {
    const folder = folders.get(id);
    if (!folder) break;
    seen.add(id);
    names.push(folder.name);
    bytes += 1 + utf8_length(folder.name);
    id = folder.parentId;
  }
  return past_bounds(bytes, names.length) ? null : names.reverse();
}

// The relative path of a cloud item: its known ancestry above its name, joined with "/"; null
// when it would pass the path bounds.
export function sync_rel_path(folders: FolderMap, parentId: string | null | undefined, name: string): string | null {
  return walk_names(folders, parentId, name)?.join("/") ?? null;
}

// A name that is exactly one harmless component of a local path. A "\" is none of the harm: it
// is a character like any other in a Linux name, and the cloud takes it too.
export function usable_name(name: unknown): name is string {
  if (typeof name !== "string" || name === "" || name === "." || name === "..") return false;
  return !/[/\u0000-\u001f\u007f]/.test(name);
}

// The relative path of a cloud item, or null when any name on it cannot be a local name or the
// path would pass the bounds.
export function checked_rel_path(folders: FolderMap, parentId: string | null | undefined, name: string): string | null {
  const names = walk_names(folders, parentId, name);
  return names !== null && names.every(usable_name) ? names.join("/") : null;
}

export function split_rel_path(rel: string): { relDir: string; name: string } {
  const cut = rel.lastIndexOf("/");
  return cut < 0 ? { relDir: "", name: rel } : { relDir: rel.slice(0, cut), name: rel.slice(cut + 1) };
}

export function trimmed_root(root: string): string {
  return root.length > 1 ? root.replace(/\/+$/, "") : root;
}

// The local path of a relative path, or null when it would not lie inside the sync folder.
export function local_path(root: string, rel: string): string | null {
  const base = trimmed_root(root);
  if (base === "" || !rel.split("/").every(usable_name)) return null;
  return base === "/" ? `/${rel}` : `${base}/${rel}`;
}

// The relative path of a local path inside the sync folder: local_path the other way round.
export function rel_below(root: string, absPath: string): string {
  const base = trimmed_root(root);
  return absPath.slice(base === "/" ? 1 : base.length + 1);
}

// The local path of a listed file, or null when the cloud cannot take its name: one usable_name
// refuses, or one that is not UTF-8, whose listed text is not the name on disk.
export function listed_path(root: string, file: LocalFile): string | null {
  return file.lossyName ? null : local_path(root, file.relPath);
}

// A file the host sets aside while it takes it away (to the recycle bin, or for good) has a name of
// this kind for that moment; one a crash left behind is put back by the host's next listing.
const ASIDE_NAME = /^\.lhaside\.[0-9a-f]{16}$/;
// What earlier versions named a file set aside, like a part file: one left behind is the user's.
const OLD_ASIDE_NAME = /^\.removing\.[0-9a-f]{16}\.lhpart$/;

// A download under way or cut short, a file set aside for a moment, or a file only named like
// either: never sent to the cloud.
export function is_part_file(rel: string): boolean {
  return rel.endsWith(PART_SUFFIX) || ASIDE_NAME.test(split_rel_path(rel).name);
}

export function is_old_aside_file(rel: string): boolean {
  return OLD_ASIDE_NAME.test(split_rel_path(rel).name);
}

// The name the host gives a partial download.
export function is_own_part_file(rel: string): boolean {
  return OWN_PART_NAME.test(split_rel_path(rel).name);
}

// The key two paths share when the file system would take them for one file.
export function path_key(rel: string, fold_case: boolean): string {
  return fold_case ? rel.normalize("NFC").toLowerCase() : rel;
}
