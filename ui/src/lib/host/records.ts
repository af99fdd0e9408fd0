// Records the host hands to the interface, as the interface reads them.

export interface LocalFile {
  relPath: string;
  absPath: string;
  size: number;
  // Whole Unix seconds, and the nanoseconds within that second.
  mtime: number;
  mtimeNs: number;
  // The change time and inode number (decimal text): a program can put a modification time back,
  // but not these.
  ctime?: number;
  ctimeNs?: number;
  ino?: string;
  // relPath is not the bytes of the names on disk (some name is not UTF-8): a path made from it
  // names another file, or none.
  lossyName?: boolean;
}

// What a local file is known by: an edit that keeps the size still changes the times, and one
// that puts the modification time back still changes the change time (or the inode).
export interface LocalStamp {
  size: number;
  mtime: number;
  mtimeNs: number;
  ctime?: number;
  ctimeNs?: number;
  ino?: string;
}

// Where a sync download's bytes now are (the destination, or a cloud copy beside it), with the
// stamp they had when placed.
export interface PlacedDownload extends LocalStamp {
  path: string;
}

export interface FpStatus {
  registered: boolean;
  userEnabled: boolean;
  disconnected: boolean;
  supported: boolean;
}

export interface BackupSource {
  id: string;
  path: string;
  name: string;
  driveRootId: string;
  paused: boolean;
  // Unix seconds; 0 = never.
  lastRun: number;
  fileCount: number;
  byteSize: number;
}

export interface XferProgress {
  id: string;
  name: string;
  kind: string;
  done: number;
  total: number;
  state: string;
  error?: string | null;
}

export interface BackupStatus {
  id: string;
  // The account the run sends to.
  account: string;
  state: "running" | "done" | "error";
  uploaded: number;
  scanned: number;
  error: string | null;
}
