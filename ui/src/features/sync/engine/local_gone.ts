// Whether a synced file is gone from this computer for sure, so that its deletion may go to the cloud.
import { local_path, split_rel_path, trimmed_root } from "./names";
import { key_of, type Pass } from "./pass_state";

// What one pass has learned, by relative folder: whether the nearest folder that exists at or
// above it can be searched. A folder deleted or renamed here holds many files: it is asked once.
type SearchableAbove = Map<string, boolean>;

async function look_up_from(pass: Pass, relDir: string, known: SearchableAbove): Promise<boolean> {
  const { path_exists } = pass.deps.host;
  if (relDir === "") return path_exists(`${trimmed_root(pass.root)}/.`);
  // A listed file in the folder's place: the folder is gone.
  if (pass.local.has(key_of(pass, relDir))) return nearest_folder_searchable(pass, split_rel_path(relDir).relDir, known);
  const dir = local_path(pass.root, relDir)!;
  if (await path_exists(dir)) return path_exists(`${dir}/.`);
  return nearest_folder_searchable(pass, split_rel_path(relDir).relDir, known);
}

// The sync folder at most. A folder that cannot be searched answers "not there" for everything
// below it, so the walk up stops at that folder and its files are kept.
async function nearest_folder_searchable(pass: Pass, relDir: string, known: SearchableAbove): Promise<boolean> {
  const learned = known.get(relDir);
  if (learned !== undefined) return learned;
  const answer = await look_up_from(pass, relDir, known);
  known.set(relDir, answer);
  return answer;
}

// Gone for sure: nothing is at its path, or a folder now is, and the nearest folder above it
// that exists can be searched (its own, or one further up when folders were deleted or renamed
// here). A file the listing never reports (in a folder the walk skips or cannot read) is still
// there or below a folder that cannot be searched, and is kept.
export async function really_gone(pass: Pass, key: string, known: SearchableAbove): Promise<boolean> {
  const absPath = local_path(pass.root, key);
  if (absPath === null) return false;
  const { path_exists } = pass.deps.host;
  if (await path_exists(absPath)) return path_exists(`${absPath}/.`);
  return nearest_folder_searchable(pass, split_rel_path(key).relDir, known);
}
