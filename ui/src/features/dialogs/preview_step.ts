// Left and Right in the preview go through the files of the view in its order, folders left out.
import type { DriveFile } from "../../lib/api/records";

export function preview_step(key: string): -1 | 1 | null {
  if (key === "ArrowLeft") return -1;
  if (key === "ArrowRight") return 1;
  return null;
}

export function neighbour_file(files: readonly DriveFile[], id: string, step: -1 | 1): DriveFile | null {
  const at = files.findIndex((file) => file.id === id);
  return at < 0 ? null : (files[at + step] ?? null);
}
