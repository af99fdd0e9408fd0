// Starting uploads from the file picker, the scanner and a drop. Each ends in one upload_paths
// call into the current folder; the host reports progress and failure as transfer rows, so the
// starter itself waits for nothing and reports nothing.
import { dialog_open, scan_documents, upload_paths } from "../../lib/host/bridge";
import { get_token } from "../../lib/rest/token_store";
import type { OnNotice } from "../../lib/ui/notice";
import { counted } from "../../lib/ui/plural";

export const SCANNER_HINT = "Make sure the scanner is on and set up in your desktop's printer and scanner settings.";
// Finding out that no scanner is there takes the host a few seconds.
export const SCANNER_LOOKING = "Looking for a scanner…";

// False when nothing started: no one signed in, or no paths.
export function start_upload(paths: string[], folderId: string | null): boolean {
  const token = get_token();
  if (!token || paths.length === 0) return false;
  void upload_paths(token, paths, folderId).catch(() => undefined);
  return true;
}

export async function upload_from_picker(folderId: string | null): Promise<void> {
  const paths = await dialog_open({ directory: false, multiple: true }).catch(() => []);
  start_upload(paths, folderId);
}

// The one handler that shows a host command's own text: the scanner's reason is the user's only
// clue to what is wrong with the device.
export function scan_failure_text(reason: unknown): string {
  const text = typeof reason === "string" ? reason : reason instanceof Error ? reason.message : "Could not scan.";
  return `${text} ${SCANNER_HINT}`;
}

export async function upload_from_scanner(folderId: string | null, notice: OnNotice): Promise<void> {
  let paths: string[];
  notice(SCANNER_LOOKING);
  try {
    paths = await scan_documents();
  } catch (reason) {
    notice(scan_failure_text(reason));
    return;
  }
  if (paths.length === 0) return;
  if (start_upload(paths, folderId)) notice(`Scanned ${counted(paths.length, "page")} to this folder.`);
}
