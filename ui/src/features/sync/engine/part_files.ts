// Partial downloads a crash left in the sync folder. The host never resumes one, and one pass
// runs at a time, so a part file of the host's naming that the listing shows is left over from
// an earlier pass: it goes before this pass's own downloads start.
import { remove_quietly } from "./copies";
import { is_own_part_file, listed_path } from "./names";
import type { Pass } from "./pass_state";
import type { LocalFile } from "./types";

export async function remove_stale_part_files(pass: Pass, listing: LocalFile[]): Promise<void> {
  for (const file of listing) {
    const absPath = is_own_part_file(file.relPath) ? listed_path(pass.root, file) : null;
    if (absPath !== null) await remove_quietly(pass, absPath);
  }
}
