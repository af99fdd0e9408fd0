// One item of a file view, file or folder, as the views and the actions on it pass it around.
import type { DriveFile, DriveFolder } from "./records";

export type ViewItem = { kind: "file"; item: DriveFile } | { kind: "folder"; item: DriveFolder };

// How far a run over several items got.
export interface BulkProgress {
  label: string;
  done: number;
  total: number;
}
