// Folders a pass emptied by removing its own files. Left behind, such a folder would keep a cloud
// file of its name from coming down at its path: it would come down as a cloud copy instead.
import { local_path, split_rel_path } from "./names";
import { checkpoint, key_of, type LocalEntry, type Pass } from "./pass_state";

// The folders above the relative paths, below the sync folder itself, deepest first.
function folders_above(rels: string[]): string[] {
  const folders = new Set<string>();
  for (const rel of rels) {
    for (let dir = split_rel_path(rel).relDir; dir !== "" && !folders.has(dir); dir = split_rel_path(dir).relDir) folders.add(dir);
  }
  return [...folders].sort((a, b) => b.split("/").length - a.split("/").length);
}

// Removes the folders above the files of `listed` that the pass has taken off the listing since.
// Only the host can tell an empty folder at the moment it goes: whatever else is in one (a file,
// a folder of the user's) keeps it, and so does a refusal. Answers the entries still listed.
export async function remove_emptied_folders(pass: Pass, listed: LocalEntry[]): Promise<LocalEntry[]> {
  const removed = listed.filter((entry) => !pass.local.has(key_of(pass, entry.rel))).map((entry) => entry.rel);
  for (const folder of folders_above(removed)) {
    checkpoint(pass);
    const absPath = local_path(pass.root, folder);
    if (absPath !== null) await pass.deps.host.remove_empty_folder(absPath, pass.root).catch(() => false);
  }
  return listed.filter((entry) => pass.local.has(key_of(pass, entry.rel)));
}
