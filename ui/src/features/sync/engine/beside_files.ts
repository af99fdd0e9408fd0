// A cloud folder whose name a file here holds. The file stays, and the folder's files come down
// beside it into a cloud copy of the folder, as a cloud file comes down beside a folder here of
// its name. The copy is found again by every later pass while the file is there, so its files stay
// linked to theirs in the cloud.
import { cloud_copy_name } from "./names";
import { key_of, type Pass } from "./pass_state";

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
