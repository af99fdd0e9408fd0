// Partial downloads a crash left in the sync folder. The host never resumes one, and one pass
// runs at a time, so a part file of the host's naming that the listing shows is left over from
// an earlier pass: it goes before this pass's own downloads start. One written in the last hour
// may belong to a download the user started from the window into this folder, and stays.
import { remove_quietly } from "./copies";
import { is_old_aside_file, is_own_part_file, listed_path } from "./names";
import { stamp_of, type Pass } from "./pass_state";
import type { LocalFile } from "./types";

const STALE_AFTER_S = 3600;

export async function remove_stale_part_files(pass: Pass, listing: LocalFile[], now_s = Date.now() / 1000): Promise<void> {
  for (const file of listing) {
    const stale = is_own_part_file(file.relPath) && file.mtime < now_s - STALE_AFTER_S;
    const absPath = stale ? listed_path(pass.root, file) : null;
    // One still being written to is not left over: it stays. One that an earlier version set aside
    // while taking it away holds the user's file: it goes to the recycle bin, never for good.
    if (absPath === null) continue;
    if (is_old_aside_file(file.relPath)) await pass.deps.host.trash_local(absPath, stamp_of(file)).catch(() => false);
    else await remove_quietly(pass, { path: absPath, ...stamp_of(file) });
  }
}
