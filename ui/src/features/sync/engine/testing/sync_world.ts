// A whole world for the sync engine's tests: a disk with settable sizes and times, a Drive with a
// scripted change feed, the host commands over both, and the engine's memory. Not in the bundle.
import type { ChangesPage, DriveChange } from "../../../../lib/api/records";
import type { LocalFile } from "../../../../lib/host/records";
import { cloud_copy_name, split_rel_path } from "../names";
import { CLOUD_GONE, type CloudVersions, type LocalStamp, type NodeMap, type PlacedDownload, type SyncDeps, type SyncIntent, type SyncSelection } from "../types";

export const ROOT = "/home/u/Lumenhold Drive";
// Linux refuses a path of this many bytes or more.
const PATH_MAX = 4096;

export interface DiskFile {
  path: string;
  content: string;
  size: number;
  mtime: number;
  mtimeNs: number;
  ctime: number;
  ino: string;
}

// What a killed app does from then on: nothing. Every call of the dead pass rejects with it, and
// nothing it still writes to its memory is kept.
export const KILLED = "killed";

export interface CloudItem {
  id: string;
  type: "file" | "folder";
  name: string;
  parentId: string | null;
  content: string;
  size: number;
  updatedAt: string;
  deleted: boolean;
  // The contents its replacements superseded, newest first.
  versions: { id: string; content: string; size: number }[];
}

export interface Call {
  cmd: string;
  args: unknown[];
}

export interface WorldOptions {
  fold_case?: boolean;
  selection?: SyncSelection;
}

function stamp_of_file(file: DiskFile): LocalStamp {
  return { size: file.size, mtime: file.mtime, mtimeNs: file.mtimeNs, ctime: file.ctime, ctimeNs: 0, ino: file.ino };
}

export class SyncWorld {
  readonly disk = new Map<string, DiskFile>();
  // Folders below ROOT by disk key: made by a write below them, kept when their files go.
  readonly folders = new Set<string>();
  readonly cloud = new Map<string, CloudItem>();
  readonly feed: DriveChange[] = [];
  readonly calls: Call[] = [];
  readonly recycled: DiskFile[] = [];
  readonly storage = new Map<string, string>();
  nodes: NodeMap = new Map();
  selection: SyncSelection;
  readonly fold_case: boolean;
  // Folders the host's walk leaves out or cannot read.
  readonly skipped_folders = new Set<string>();
  readonly unreadable_folders = new Set<string>();
  readonly failing_downloads = new Set<string>();
  // Folders that are links to elsewhere: the walk skips them, and the host refuses to write
  // through them. What the disk holds under them is the link target's content.
  readonly linked_folders = new Set<string>();
  // Files whose names are not valid UTF-8: the walk lists them marked as such.
  readonly lossy_names = new Set<string>();
  // Calls (host commands by name, "GET changes", "GET version", "DELETE") that reject with the
  // given value before they do anything.
  readonly failing = new Map<string, unknown>();
  // Calls that take effect and then reject with the given value, as a reply lost on its way back does.
  readonly failing_after = new Map<string, unknown>();
  // The feed as the service serves it under a fault rule: every change, not each item's latest.
  feed_history = false;
  fail_scan = false;
  // The service does not answer what version a file is at.
  fail_version_reads = false;
  fail_node_save = false;
  node_saves = 0;
  // The intents the engine wrote down, as its memory keeps them.
  intents: SyncIntent[] = [];
  intent_saves = 0;
  // The app was killed: the pass that was running gets no answer and writes nothing more.
  killed = false;
  // Pages served instead of the feed, when a test scripts them itself.
  scripted_pages: ChangesPage[] | null = null;
  // Runs before each call (host command or service call) does anything: lets a test act in the
  // middle of a pass.
  on_command: (cmd: string) => void | Promise<void> = () => undefined;
  // Runs after each call took effect and before it answers.
  after_command: (cmd: string) => void | Promise<void> = () => undefined;
  private clock = 1000;
  private next_id = 1;
  private next_ino = 1;

  constructor(options: WorldOptions = {}) {
    this.fold_case = options.fold_case ?? false;
    this.selection = options.selection ?? { mode: "all" };
  }

  // The disk.

  private disk_key(path: string): string {
    return this.fold_case ? path.toLowerCase() : path;
  }

  abs(rel: string): string {
    return `${ROOT}/${rel}`;
  }

  // A program's write: an existing file is written in place and keeps its inode.
  write(rel: string, content: string, size = content.length): DiskFile {
    const before = this.local(rel);
    return this.put(rel, content, size, before?.ino ?? this.new_ino());
  }

  new_ino(): string {
    return String(this.next_ino++);
  }

  put(rel: string, content: string, size: number, ino: string): DiskFile {
    const now = (this.clock += 1);
    const file = { path: this.abs(rel), content, size, mtime: now, mtimeNs: 0, ctime: now, ino };
    this.disk.set(this.disk_key(file.path), file);
    const names = rel.split("/");
    for (let depth = 1; depth < names.length; depth += 1) this.make_folder(names.slice(0, depth).join("/"));
    return file;
  }

  // A save within the same second as the file's last write: only the nanoseconds tell them apart.
  save_within_second(rel: string, content: string): void {
    const file = this.local(rel)!;
    Object.assign(file, { content, size: content.length, mtimeNs: file.mtimeNs + 1, ctime: (this.clock += 1) });
  }

  // `mv`: the same file (inode and modification time) under another name; the change time moves on.
  rename(rel: string, to: string): DiskFile {
    const file = this.local(rel)!;
    this.remove(rel);
    const moved = this.put(to, file.content, file.size, file.ino);
    moved.mtime = file.mtime;
    moved.mtimeNs = file.mtimeNs;
    return moved;
  }

  private still_as_expected(path: string, expected: LocalStamp | null): boolean {
    const file = this.disk.get(this.disk_key(path));
    if (expected === null) return !file && !this.is_folder(path);
    if (file === undefined || file.size !== expected.size || file.mtime !== expected.mtime || file.mtimeNs !== expected.mtimeNs) return false;
    // As the host: a stamp without the change time and inode (an older caller's) compares without them.
    return (expected.ctime === undefined || expected.ctime === file.ctime) && (expected.ino === undefined || expected.ino === file.ino);
  }

  // Where the host puts a download whose path no longer holds what the pass listed.
  private copy_beside(path: string): string {
    const { relDir, name } = split_rel_path(path);
    for (let number = 1; ; number += 1) {
      const copy = `${relDir}/${cloud_copy_name(name, number)}`;
      if (!this.disk.has(this.disk_key(copy)) && !this.is_folder(copy)) return copy;
    }
  }

  // `touch -d`: the modification time set, which moves the change time on.
  touch(rel: string, mtime: number): void {
    Object.assign(this.local(rel)!, { mtime, ctime: (this.clock += 1) });
  }

  remove(rel: string): void {
    this.disk.delete(this.disk_key(this.abs(rel)));
  }

  make_folder(rel: string): void {
    this.folders.add(this.disk_key(this.abs(rel)));
  }

  // `rm -r`: the folder and everything below it.
  remove_folder(rel: string): void {
    const key = this.disk_key(this.abs(rel));
    for (const below of [...this.disk.keys()]) if (below.startsWith(key + "/")) this.disk.delete(below);
    for (const folder of [...this.folders]) if (folder === key || folder.startsWith(key + "/")) this.folders.delete(folder);
  }

  // `mv`: the folder with everything below it, times kept.
  move_folder(rel: string, to: string): void {
    const from = this.abs(rel);
    const moved = [...this.disk.values()].filter((file) => file.path.startsWith(`${from}/`));
    this.remove_folder(rel);
    this.make_folder(to);
    for (const file of moved) Object.assign(this.put(to + file.path.slice(from.length), file.content, file.size, file.ino), { mtime: file.mtime, mtimeNs: file.mtimeNs });
  }

  local(rel: string): DiskFile | undefined {
    return this.disk.get(this.disk_key(this.abs(rel)));
  }

  // Relative path -> content, for comparing whole disks.
  local_files(): Record<string, string> {
    const out: Record<string, string> = {};
    for (const file of this.disk.values()) out[file.path.slice(ROOT.length + 1)] = file.content;
    return out;
  }

  // A plain file where a folder above the path should be: nothing can be written there.
  file_above(path: string): boolean {
    const names = path.slice(ROOT.length + 1).split("/");
    return names.slice(0, -1).some((_, depth) => this.disk.has(this.disk_key(this.abs(names.slice(0, depth + 1).join("/")))));
  }

  is_folder(path: string): boolean {
    return this.folders.has(this.disk_key(path));
  }

  private holds_anything(folder: string): boolean {
    const prefix = this.disk_key(folder) + "/";
    return [...this.disk.keys(), ...this.folders].some((key) => key.startsWith(prefix));
  }

  private hidden(path: string, folders: Set<string>): boolean {
    return [...folders].some((folder) => this.disk_key(path).startsWith(this.disk_key(this.abs(folder)) + "/"));
  }

  // The Drive.

  private stamp(): string {
    return `2026-01-01T00:00:${String((this.clock += 1)).padStart(6, "0")}Z`;
  }

  private record(item: CloudItem, op: "upsert" | "delete"): void {
    const change: DriveChange = { type: item.type, op, id: item.id, name: item.name, updatedAt: item.updatedAt };
    if (item.parentId !== null) change.parentId = item.parentId;
    if (item.type === "file") change.size = item.size;
    this.feed.push(change);
  }

  folder(name: string, parentId: string | null = null): string {
    const item: CloudItem = { id: `d${this.next_id++}`, type: "folder", name, parentId, content: "", size: 0, updatedAt: this.stamp(), deleted: false, versions: [] };
    this.cloud.set(item.id, item);
    this.record(item, "upsert");
    return item.id;
  }

  file(name: string, content: string, parentId: string | null = null, size = content.length): string {
    const item: CloudItem = { id: `f${this.next_id++}`, type: "file", name, parentId, content, size, updatedAt: this.stamp(), deleted: false, versions: [] };
    this.cloud.set(item.id, item);
    this.record(item, "upsert");
    return item.id;
  }

  change(id: string, fields: Partial<Pick<CloudItem, "name" | "parentId" | "content" | "size">>): void {
    const item = this.cloud.get(id)!;
    if (fields.content !== undefined) item.versions.unshift({ id: `v${this.next_id++}`, content: item.content, size: item.size });
    Object.assign(item, fields);
    if (fields.content !== undefined && fields.size === undefined) item.size = fields.content.length;
    item.updatedAt = this.stamp();
    this.record(item, "upsert");
  }

  delete_cloud(id: string): void {
    const item = this.cloud.get(id)!;
    item.deleted = true;
    item.updatedAt = this.stamp();
    this.record(item, "delete");
  }

  restore_cloud(id: string): void {
    const item = this.cloud.get(id)!;
    item.deleted = false;
    item.updatedAt = this.stamp();
    this.record(item, "upsert");
  }

  // Live cloud files as path -> content.
  cloud_files(): Record<string, string> {
    const out: Record<string, string> = {};
    for (const item of this.cloud.values()) {
      if (item.type !== "file" || item.deleted) continue;
      const names = [item.name];
      for (let id = item.parentId; id !== null; id = this.cloud.get(id)!.parentId) names.unshift(this.cloud.get(id)!.name);
      out[names.join("/")] = item.content;
    }
    return out;
  }

  calls_of(cmd: string): unknown[][] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  private async command(cmd: string, ...args: unknown[]): Promise<void> {
    if (this.killed) throw KILLED;
    this.calls.push({ cmd, args });
    await this.on_command(cmd);
    if (this.killed) throw KILLED;
    if (this.failing.has(cmd)) throw this.failing.get(cmd);
  }

  // The call's effect is done: the other side may act before the answer arrives, or the answer fails.
  private async answered(cmd: string): Promise<void> {
    await this.after_command(cmd);
    if (this.killed) throw KILLED;
    if (this.failing_after.has(cmd)) throw this.failing_after.get(cmd);
  }

  // The app comes back after a kill: what it saved is all it has.
  restart(): void {
    this.killed = false;
  }

  // The local file an upload reads: one gone meanwhile fails the upload, as the host's open does.
  private source(absPath: string): DiskFile {
    const local = this.disk.get(this.disk_key(absPath));
    if (!local) throw "io";
    return local;
  }

  // The feed's page after `start`: each item at its latest change only, as the service serves it,
  // unless every change is asked for.
  private feed_page(start: number, limit: number): ChangesPage {
    const latest = new Map<string, number>();
    this.feed.forEach((change, index) => latest.set(change.id, index));
    const served = (index: number) => this.feed_history || latest.get(this.feed[index]!.id) === index;
    const changes: DriveChange[] = [];
    let end = start;
    let index = start;
    for (; index < this.feed.length; index += 1) {
      if (!served(index)) continue;
      if (changes.length === limit) break;
      changes.push(this.feed[index]!);
      end = index + 1;
    }
    return { changes, nextCursor: String(end), hasMore: index < this.feed.length };
  }

  private folder_for(relDir: string): string | null {
    let parent: string | null = null;
    for (const name of relDir.split("/").filter(Boolean)) {
      const found = [...this.cloud.values()].find((item) => item.type === "folder" && !item.deleted && item.parentId === parent && item.name === name);
      parent = found ? found.id : this.folder(name, parent);
    }
    return parent;
  }

  // Every call of `calls` as the engine sees it: its answer comes only after `after_command` ran.
  private answering<T extends object>(calls: T, names: Record<string, string> = {}): T {
    const wrapped: Record<string, unknown> = {};
    for (const [name, call] of Object.entries(calls)) {
      wrapped[name] = async (...args: unknown[]) => {
        const result: unknown = await (call as (...args: unknown[]) => Promise<unknown>)(...args);
        await this.answered(names[name] ?? name);
        return result;
      };
    }
    return wrapped as T;
  }

  deps(): SyncDeps {
    const world = this;
    const deps: SyncDeps = {
      fold_case: world.fold_case,
      load_selection: () => world.selection,
      host: {
        async scan_dir(path: string): Promise<LocalFile[]> {
          await world.command("scan_dir", path);
          if (world.fail_scan) throw "scan failed";
          return [...world.disk.values()]
            .filter((file) => ![world.skipped_folders, world.unreadable_folders, world.linked_folders].some((folders) => world.hidden(file.path, folders)))
            .map((file) => {
              const relPath = file.path.slice(ROOT.length + 1);
              const listed: LocalFile = { relPath, absPath: file.path, ...stamp_of_file(file) };
              return world.lossy_names.has(relPath) ? { ...listed, lossyName: true } : listed;
            });
        },
        async download_sync(
          _token: string,
          fileId: string,
          destPath: string,
          root: string,
          expected: LocalStamp | null,
          size?: number,
          versionId?: string,
        ): Promise<PlacedDownload> {
          await world.command("download_sync", fileId, destPath);
          const cloud_file = world.cloud.get(fileId);
          const item = versionId === undefined ? cloud_file : cloud_file?.versions.find((version) => version.id === versionId);
          if (!cloud_file || !item || cloud_file.deleted || world.failing_downloads.has(fileId)) throw "server";
          // The host stops at the size it was given, as for bytes past what the service announced.
          if (size !== undefined && item.size > size) throw "server";
          if (root !== ROOT || world.hidden(destPath, world.linked_folders)) throw "io";
          if (new TextEncoder().encode(destPath).length >= PATH_MAX) throw "File name too long (os error 36)";
          if (world.file_above(destPath)) throw "io";
          const path = world.still_as_expected(destPath, expected) ? destPath : world.copy_beside(destPath);
          // A new file renamed into place: a new inode.
          const file = world.put(path.slice(ROOT.length + 1), item.content, item.size, world.new_ino());
          return { path, ...stamp_of_file(file) };
        },
        async upload_sync(_token: string, absPath: string, relDir: string, name: string): Promise<string> {
          await world.command("upload_sync", absPath, relDir, name);
          const local = world.source(absPath);
          return world.file(name, local.content, world.folder_for(relDir), local.size);
        },
        async replace_sync(_token: string, fileId: string, absPath: string, name: string): Promise<void> {
          await world.command("replace_sync", fileId, absPath, name);
          if (world.cloud.get(fileId)!.deleted) throw "not_found";
          const local = world.source(absPath);
          world.change(fileId, { content: local.content, size: local.size });
        },
        async trash_local(path: string, expected: LocalStamp): Promise<boolean> {
          await world.command("trash_local", path);
          const file = world.disk.get(world.disk_key(path));
          if (!file) return true;
          if (!world.still_as_expected(path, expected)) return false;
          world.recycled.push(file);
          world.disk.delete(world.disk_key(path));
          return true;
        },
        async same_content(path: string, otherPath: string): Promise<boolean> {
          await world.command("same_content", path, otherPath);
          const one = world.disk.get(world.disk_key(path));
          const other = world.disk.get(world.disk_key(otherPath));
          if (!one || !other) throw "No such file or directory (os error 2)";
          return one.size === other.size && one.content === other.content;
        },
        async remove_file(path: string, expected: LocalStamp): Promise<boolean> {
          await world.command("remove_file", path);
          if (world.disk.has(world.disk_key(path)) && !world.still_as_expected(path, expected)) return false;
          world.disk.delete(world.disk_key(path));
          return true;
        },
        async path_exists(path: string): Promise<boolean> {
          await world.command("path_exists", path);
          const folder = path.endsWith("/.") ? path.slice(0, -2) : null;
          if (folder !== null) {
            if (world.hidden(`${folder}/x`, world.unreadable_folders)) return false;
            return folder === ROOT || world.is_folder(folder);
          }
          if (world.hidden(path, world.unreadable_folders)) return false;
          return world.disk.has(world.disk_key(path)) || world.is_folder(path);
        },
        async move_sync_folder(root: string, from: string, to: string): Promise<boolean> {
          await world.command("move_sync_folder", from, to);
          const below = (path: string) => path.startsWith(`${ROOT}/`) && !world.hidden(path, world.linked_folders);
          if (root !== ROOT || !below(from) || !below(to) || to.startsWith(`${from}/`) || world.linked_folders.has(from.slice(ROOT.length + 1))) throw "io";
          if (!world.is_folder(from) || world.is_folder(to) || world.disk.has(world.disk_key(to))) return false;
          world.move_folder(from.slice(ROOT.length + 1), to.slice(ROOT.length + 1));
          return true;
        },
        async remove_empty_folder(path: string, root: string): Promise<boolean> {
          await world.command("remove_empty_folder", path, root);
          if (root !== ROOT || !path.startsWith(`${ROOT}/`) || world.hidden(`${path}/x`, world.linked_folders)) throw "io";
          if (!world.is_folder(path) || world.holds_anything(path)) return false;
          world.folders.delete(world.disk_key(path));
          return true;
        },
      },
      cloud: {
        async list_changes(since: string | null, limit: number): Promise<ChangesPage> {
          await world.command("GET changes", since, limit);
          return world.scripted_pages ? (world.scripted_pages.shift() ?? { changes: [], hasMore: false }) : world.feed_page(since === null ? 0 : Number(since), limit);
        },
        async delete_file(id: string): Promise<void> {
          await world.command("DELETE", id);
          const item = world.cloud.get(id);
          if (!item || item.deleted) throw CLOUD_GONE;
          world.delete_cloud(id);
        },
        async file_versions(id: string): Promise<CloudVersions> {
          await world.command("GET version", id);
          const item = world.cloud.get(id);
          if (!item || item.deleted) throw CLOUD_GONE;
          if (world.fail_version_reads) throw new Error("Could not load version history.");
          return { current: { size: item.size, updatedAt: item.updatedAt }, versions: item.versions.map(({ id, size }) => ({ id, size })) };
        },
      },
      // A killed app's writes are lost.
      memory: {
        get: (key) => world.storage.get(key) ?? null,
        set: (key, text) => void (world.killed || world.storage.set(key, text)),
        load_nodes: async () => new Map([...world.nodes].map(([key, node]) => [key, { ...node }])),
        save_nodes: async (nodes) => {
          if (world.killed) throw KILLED;
          world.node_saves += 1;
          if (world.fail_node_save) throw "disk full";
          world.nodes = new Map([...nodes].map(([key, node]) => [key, { ...node }]));
        },
        load_intents: async () => structuredClone(world.intents),
        save_intents: async (intents) => {
          if (world.killed) throw KILLED;
          world.intent_saves += 1;
          world.intents = structuredClone(intents);
        },
      },
    };
    const names = { list_changes: "GET changes", delete_file: "DELETE", file_versions: "GET version" };
    return { ...deps, host: this.answering(deps.host), cloud: this.answering(deps.cloud, names) };
  }
}
