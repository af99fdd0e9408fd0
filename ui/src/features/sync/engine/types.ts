// The records, constants and texts of the sync engine.
import type { ChangesPage, DriveChange } from "../../../lib/api/records";
import type { LocalFile, LocalStamp, PlacedDownload } from "../../../lib/host/records";
import type { SyncSelection } from "../../../lib/settings/sync_state";

export type { SyncSelection };

// One path of the sync folder that was last in step with one cloud file.
export interface SyncNode {
  remoteId: string;
  // The cloud version this path was last in step with: the one a download fetched, or the one this
  // computer's upload made. UNKNOWN_VERSION when it could not be learned: the pass then learns it
  // by content at its first chance, and meanwhile takes no cloud change for this computer's own
  // unless its bytes are the local file's.
  remoteUpdatedAt: Version;
  size: number;
  mtime: number;
  // The nanosecond part of mtime. Absent in a record kept before it was stored: such a record
  // compares by its whole second.
  mtimeNs?: number;
  // The change time and inode number, which no program can set back: a same-size save whose
  // modification time was put back still changes them. Absent in a record kept before they were
  // stored.
  ctime?: number;
  ctimeNs?: number;
  ino?: string;
  // Set while this computer's last replacement of the cloud file may have superseded a save from
  // elsewhere unseen, and the versions that would show it could not be read yet: the newest earlier
  // version at the look before that replacement ("" when there was none). Kept through later
  // changes of the record until the versions are read.
  checkFrom?: string;
  // Set while the version is unknown on a file this computer uploaded as new: while the cloud keeps
  // no earlier version of it, nobody has saved over it, and its current version is the upload's.
  uploaded?: true;
}

// A cloud version as the feed names it, or UNKNOWN_VERSION. Records kept by earlier versions wrote
// an unknown version as "", which loading turns into UNKNOWN_VERSION.
export type Version = string | typeof UNKNOWN_VERSION;
export const UNKNOWN_VERSION = null;

export function version_known(version: Version): version is string {
  return version !== UNKNOWN_VERSION;
}

// An act of a pass on a file, here or in the cloud, written down before it is made and cleared once
// its outcome is recorded: a pass that ends in between (a kill, a refused sign-in, a lost answer)
// leaves it, and the next pass finishes it before anything else acts on the file.
export type SyncIntent =
  // The cloud file `remoteId`, in step with `key` at `version`, is being deleted.
  | { kind: "delete"; key: string; remoteId: string; version: Version }
  // The local file at `key`, with stamp `sent`, is going up over its cloud file, whose newest
  // earlier version at the look before was `from` ("" when there was none).
  | { kind: "replace"; key: string; remoteId: string; from: string; sent: LocalStamp }
  // A cloud version is coming down to `path`, beside the local file `beside`, to be compared.
  | { kind: "probe"; path: string; beside: string }
  // The local folder `from` is being renamed to `to`, as its cloud folder was.
  | { kind: "move_folder"; from: string; to: string };

export interface SyncFolderEntry {
  name: string;
  parentId?: string | null;
}

export interface SyncStatus {
  state: "running" | "done" | "error";
  downloaded: number;
  total: number;
  message?: string;
  // The cloud copies this pass left beside files changed on both sides, relative to the sync folder.
  copies?: string[];
  // The service refused the sign-in during the pass: the shell signs out and asks for sign-in.
  signedOut?: true;
  // When the pass ended, in milliseconds since 1970: set by the window as the report arrives.
  endedAt?: number;
}

// Maps rather than objects: ids and paths come from outside and may be any text.
export type NodeMap = Map<string, SyncNode>;
export type FolderMap = Map<string, SyncFolderEntry>;

export const SYNC_PAGE_SIZE = 500;
// A feed read takes at most this many pages of SYNC_PAGE_SIZE changes: ten times what a
// 100,000-item account takes. A feed still promising more after that does not end.
export const SYNC_FEED_MAX_PAGES = 2_000;
// One page's reply holds at most this many bytes, far above SYNC_PAGE_SIZE changes of the longest
// names; a page that holds more changes than it was asked for is broken as well.
export const SYNC_PAGE_MAX_BYTES = 16 * 1024 * 1024;
// A file's version list: far above the versions the service keeps of any file.
export const SYNC_VERSIONS_MAX_BYTES = 4 * 1024 * 1024;
export const SYNC_DELETE_LIMIT = 25;
// A cloud item syncs only where its relative path fits the platform's path limit (in UTF-8
// bytes) and holds at most SYNC_PATH_MAX_DEPTH names, far deeper than any real folder tree. The
// walk up an item's folders, made for every item, stops at these bounds.
export const SYNC_PATH_MAX_BYTES = 4096;
export const SYNC_PATH_MAX_DEPTH = 1024;

export const CURSOR_KEY = "lh:sync:cursor";
// Set beside the cursor by versions that sync names holding "\": a cursor stored without it may lie
// past cloud files an earlier version left out for such a name, so the feed is read once from its start.
export const NAMES_KEY = "lh:sync:names";
export const NAMES_RULE = "backslash";
export const NODES_KEY = "lh:sync:nodes";
export const FOLDERS_KEY = "lh:sync:folders";

const plural = (count: number): string => (count === 1 ? "" : "s");

export const SYNC_TEXT = {
  checking: "Checking for changes…",
  uploading: "Uploading local changes…",
  stopped: "Stopped.",
  failed: "Sync failed.",
  feed_failed: "Could not load changes.",
  feed_endless: "Could not load changes: the list of changes did not end.",
  downloading: (count: number, total: number) => `Downloading ${count} of ${total}…`,
  removed: (count: number) => `Removed ${count} file${plural(count)} from this computer (kept in your Lumenhold Drive).`,
  guard: (count: number) =>
    `${count} synced files are missing locally, so those deletions were not sent to your Lumenhold Drive (a safety guard). If it was intentional, remove them from your Lumenhold Drive directly.`,
  not_downloaded: (count: number, first: string) =>
    count === 1
      ? `"${first}" could not be downloaded; the next sync tries again.`
      : `${count} files could not be downloaded, "${first}" among them; the next sync tries again.`,
  not_removed: (count: number, first: string) =>
    count === 1
      ? `"${first}" was deleted in your Lumenhold Drive but could not be moved to the recycle bin here; the next sync tries again.`
      : `${count} files deleted in your Lumenhold Drive could not be moved to the recycle bin here, "${first}" among them; the next sync tries again.`,
  not_sent: (count: number) =>
    `${count} change${plural(count)} on this computer could not be sent to your Lumenhold Drive; the next sync tries again.`,
  conflicts: (names: string[]) => {
    const shown = names.length > 2 ? `${names.slice(0, 2).join(", ")} and ${names.length - 2} more` : names.join(" and ");
    return `${names.length} conflict${plural(names.length)}: ${shown} — both versions are kept.`;
  },
  signed_out: "Your sign-in has ended. Sign in again to keep syncing.",
  kept_unknown: (count: number, first: string) =>
    count === 1
      ? `"${first}" was deleted on this computer, but its version in your Lumenhold Drive could not be checked, so it was kept there and downloaded again.`
      : `${count} files deleted on this computer, "${first}" among them, could not be checked in your Lumenhold Drive, so they were kept there and downloaded again.`,
  kept_changed: (count: number, first: string) =>
    count === 1
      ? `"${first}" was deleted on this computer but changed in your Lumenhold Drive since, so it was kept there; the next sync downloads it.`
      : `${count} files deleted on this computer were changed in your Lumenhold Drive since, "${first}" among them, so they were kept there; the next sync downloads them.`,
  owed: (count: number) =>
    `${count} change${plural(count)} sent to your Lumenhold Drive could not be checked yet; the next sync checks ${count === 1 ? "it" : "them"}.`,
  sent_to_trash: (count: number) => `Moved ${count} file${plural(count)} deleted on this computer to your Lumenhold Drive's Trash.`,
  bad_names: (count: number) =>
    `${count} file${plural(count)} in your Lumenhold Drive could not be synced: the name cannot be used on this computer.`,
  local_bad_names: (count: number, first: string) =>
    count === 1
      ? `"${first}" on this computer could not be synced: the name cannot be used in your Lumenhold Drive.`
      : `${count} files on this computer could not be synced, "${first}" among them: their names cannot be used in your Lumenhold Drive.`,
} as const;

// What the engine asks of the host; the bridge's wrappers fit it as they are.
export interface SyncHost {
  scan_dir(path: string): Promise<LocalFile[]>;
  // Writes only below root, never through a link inside it. Replaces destPath only while it still
  // has the expected stamp (null: only while nothing is there); otherwise the bytes land beside it
  // under a cloud-copy name. Answers where they landed and their stamp. Fails, leaving nothing,
  // when the bytes run past `size`, the size the service gave for them.
  // With a version id, that earlier version of the file instead of its current content.
  download_sync(
    token: string,
    fileId: string,
    destPath: string,
    root: string,
    expected: LocalStamp | null,
    size?: number,
    versionId?: string,
  ): Promise<PlacedDownload>;
  same_content(path: string, otherPath: string): Promise<boolean>;
  // Removes the file only while it still has the expected stamp: false when it changed since
  // and stays. A file that is not there counts as removed.
  remove_file(path: string, expected: LocalStamp): Promise<boolean>;
  upload_sync(token: string, absPath: string, relDir: string, name: string): Promise<string>;
  replace_sync(token: string, fileId: string, absPath: string, name: string): Promise<void>;
  // Sends the file to the recycle bin only while it still has the expected stamp, as remove_file.
  trash_local(path: string, expected: LocalStamp): Promise<boolean>;
  path_exists(path: string): Promise<boolean>;
  // False when the folder is not empty or not there; rejects for a link or a path not below root.
  remove_empty_folder(path: string, root: string): Promise<boolean>;
  // Renames the folder `from` to `to`, both below root, never through a link: false when `to` is
  // taken or `from` is no folder.
  move_sync_folder(root: string, from: string, to: string): Promise<boolean>;
}

// What the engine asks of the service. A file the cloud no longer has (deleted, or in its Trash)
// rejects with CLOUD_GONE, as host commands reject with "not_found".
export interface SyncCloud {
  list_changes(since: string | null, limit: number): Promise<ChangesPage>;
  delete_file(id: string): Promise<void>;
  // The size and feed version (updatedAt) of a cloud file as it is now, and the earlier versions
  // its replacements kept, newest first.
  file_versions(id: string): Promise<CloudVersions>;
}

export const CLOUD_GONE = "not_found";

export interface CloudVersions {
  current: { size: number; updatedAt: string };
  versions: { id: string; size: number }[];
}

// The engine's memory between passes. The node map can hold 100,000 entries, so it is read and
// written as a whole through its own store rather than as one text key.
export interface SyncMemory {
  get(key: string): string | null;
  set(key: string, text: string): void;
  load_nodes(): Promise<NodeMap>;
  save_nodes(nodes: NodeMap): Promise<void>;
  // The intents of acts under way, small and written on their own before each act.
  load_intents(): Promise<SyncIntent[]>;
  save_intents(intents: SyncIntent[]): Promise<void>;
}

export interface SyncDeps {
  host: SyncHost;
  cloud: SyncCloud;
  memory: SyncMemory;
  load_selection(): SyncSelection;
  // Whether the sync folder's file system treats names differing only in case as one name.
  fold_case: boolean;
}

// The service no longer takes the sign-in (a 401): nothing more of the pass can work.
export class SyncSignedOut extends Error {
  constructor() {
    super(SYNC_TEXT.signed_out);
    this.name = "SyncSignedOut";
  }
}

export type { DriveChange, LocalFile, LocalStamp, PlacedDownload };
