// A cloud folder whose name a file here holds. The file stays, and the folder's files come down
// beside it into a cloud copy of the folder. The copy is found again by every later pass while the
// file is there, so its files stay linked to theirs in the cloud. A cloud file whose name a folder
// here holds comes down beside it the same way, into a copy that stays linked to it.
import { cloud_copy_name, local_path, split_rel_path } from "./names";
import { key_of, local_changed, type Pass } from "./pass_state";

// The first copy name of the folder that no listed file holds.
function folder_copy_name(pass: Pass, above: string, name: string): string {
  for (let number = 1; ; number += 1) {
    const copy = cloud_copy_name(name, number);
    if (!pass.local.has(key_of(pass, above + copy))) return copy;
  }
}

// The relative path with every folder that a listed file holds turned into its copy's name.
export function beside_local_files(pass: Pass, rel: string): string {
  const names = rel.split("/");
  let above = "";
  for (let depth = 0; depth < names.length - 1; depth += 1) {
    if (pass.local.has(key_of(pass, above + names[depth]!))) names[depth] = folder_copy_name(pass, above, names[depth]!);
    above += `${names[depth]!}/`;
  }
  return names.join("/");
}

// The keys of the folders that hold listed files. Unchanged files of cloud files deleted in this
// feed are left out: they go in this pass, and a folder they alone held goes with them.
export function listed_folders(pass: Pass, deleted: Set<string>): Set<string> {
  const folders = new Set<string>();
  for (const [key, local] of pass.local) {
    const node = pass.nodes.get(key);
    if (node && deleted.has(node.remoteId) && !local_changed(local, node)) continue;
    for (let slash = key.indexOf("/"); slash !== -1; slash = key.indexOf("/", slash + 1)) folders.add(key.slice(0, slash));
  }
  return folders;
}

// The copy name of `rel` whose node records the cloud file `id`, if any. Copies are numbered from
// one on, so the search ends at the first name nothing here holds.
function recorded_copy(pass: Pass, rel: string, id: string): string | undefined {
  const { relDir, name } = split_rel_path(rel);
  for (let number = 1; ; number += 1) {
    const copy = (relDir ? `${relDir}/` : "") + cloud_copy_name(name, number);
    const node = pass.nodes.get(key_of(pass, copy));
    if (node?.remoteId === id) return copy;
    if (!node && !pass.local.has(key_of(pass, copy))) return undefined;
  }
}

// The first copy name of `rel` that nothing here holds.
function free_copy(pass: Pass, folders: Set<string>, rel: string): string {
  const { relDir, name } = split_rel_path(rel);
  for (let number = 1; ; number += 1) {
    const copy = (relDir ? `${relDir}/` : "") + cloud_copy_name(name, number);
    const key = key_of(pass, copy);
    if (!pass.nodes.has(key) && !pass.local.has(key) && !folders.has(key)) return copy;
  }
}

// The relative path of the cloud file `id`, turned into a copy's name while a folder here holds
// its own: the copy that already records it, or else the first name nothing here holds. Something
// the listing does not show (an empty folder) keeps a copy that records the file where it is.
export async function beside_local_folder(pass: Pass, folders: Set<string>, rel: string, id: string): Promise<string> {
  const key = key_of(pass, rel);
  if (pass.local.has(key) || pass.nodes.has(key)) return rel;
  const recorded = recorded_copy(pass, rel, id);
  if (folders.has(key)) return recorded ?? free_copy(pass, folders, rel);
  const absPath = local_path(pass.root, rel);
  if (recorded !== undefined && absPath !== null && (await pass.deps.host.path_exists(absPath))) return recorded;
  return rel;
}
