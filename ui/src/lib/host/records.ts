// Records the host hands to the interface, as the interface reads them.

export interface LocalFile {
  relPath: string;
  absPath: string;
  size: number;
  mtime: number;
  lossyName?: boolean;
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
  state: "running" | "done" | "error";
  uploaded: number;
  scanned: number;
  error: string | null;
}
