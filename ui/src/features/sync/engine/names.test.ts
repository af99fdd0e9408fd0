import { describe, expect, it } from "vitest";
import { checked_rel_path, cloud_copy_name, local_path, sync_rel_path, usable_name } from "./names";
import { read_json_key } from "./pass";
import { drive } from "./testing/run";
import { SyncWorld } from "./testing/sync_world";
import { NAMES_KEY, SYNC_PAGE_SIZE, SYNC_PATH_MAX_BYTES, SYNC_PATH_MAX_DEPTH, type FolderMap } from "./types";

describe("cloud_copy_name", () => {
  it.each([
    ["notes", "notes (cloud copy)"],
    [".profile", ".profile (cloud copy)"],
    ["a.tar.gz", "a.tar (cloud copy).gz"],
    ["Report.final.pdf", "Report.final (cloud copy).pdf"],
  ])("%s gives %s", (name, copy) => expect(cloud_copy_name(name)).toBe(copy));

  it("numbers later copies so an earlier one is never replaced", () => {
    expect(cloud_copy_name("Report.final.pdf", 2)).toBe("Report.final (cloud copy 2).pdf");
  });
});

describe("sync_rel_path", () => {
  const folders = new Map([
    ["a", { name: "Work", parentId: null }],
    ["b", { name: "2024", parentId: "a" }],
    ["x", { name: "Loop1", parentId: "y" }],
    ["y", { name: "Loop2", parentId: "x" }],
  ]);
  it.each([
    ["known ancestry", "b", "Work/2024/r.txt"],
    ["a parent the map does not know lands at the top", "zz", "r.txt"],
    ["a cycle ends at the repeated id", "x", "Loop2/Loop1/r.txt"],
    ["no parent", null, "r.txt"],
  ])("%s", (_case, parent, path) => expect(sync_rel_path(folders, parent, "r.txt")).toBe(path));
});

describe("paths past the platform's bounds", () => {
  // A chain of folders named by `names`, top first; the last one's id is `d<count - 1>`.
  function chain(names: string[]): FolderMap {
    return new Map(names.map((name, i) => [`d${i}`, { name, parentId: i === 0 ? null : `d${i - 1}` }]));
  }
  const utf8_length = (text: string) => new TextEncoder().encode(text).length;
  const deep = (count: number, name: string) => Array.from({ length: count }, () => name);

  // The bytes of the path kept, or null when the item is left out.
  it.each<[string, string[], string, number | null]>([
    // 15 folders of 255 bytes and their separators take 3,840 bytes.
    ["a path of exactly the byte limit", deep(15, "d".repeat(255)), "x".repeat(SYNC_PATH_MAX_BYTES - 3_840), SYNC_PATH_MAX_BYTES],
    ["a path one byte longer", deep(15, "d".repeat(255)), "x".repeat(SYNC_PATH_MAX_BYTES - 3_839), null],
    ["bytes counted in UTF-8, not characters", deep(15, "é".repeat(127) + "d"), "x".repeat(SYNC_PATH_MAX_BYTES - 3_839), null],
    ["a name alone past the limit", [], "x".repeat(SYNC_PATH_MAX_BYTES + 1), null],
    ["exactly the depth bound", deep(SYNC_PATH_MAX_DEPTH - 1, "d"), "x", 2 * SYNC_PATH_MAX_DEPTH - 1],
    ["one name deeper", deep(SYNC_PATH_MAX_DEPTH, "d"), "x", null],
  ])("%s", (_case, folders, name, bytes) => {
    const parent = folders.length === 0 ? null : `d${folders.length - 1}`;
    const rel = checked_rel_path(chain(folders), parent, name);
    expect(rel === null ? null : utf8_length(rel)).toBe(bytes);
  });
});

describe("names that become local paths", () => {
  it.each(["", ".", "..", "a/b", "tab\there", "nul\u0000", "del\u007f"])("%j is refused", (name) => {
    expect(usable_name(name)).toBe(false);
  });
  it.each(["report.pdf", ".profile", "..x", "naïve ✓.txt", "a\\b", "\\", "..\\x"])("%j is a name", (name) =>
    expect(usable_name(name)).toBe(true),
  );

  it("a relative path that would leave the folder has no local path", () => {
    expect(local_path("/r/", "a/b.txt")).toBe("/r/a/b.txt");
    expect(local_path("/r", "../etc/passwd")).toBeNull();
    expect(local_path("/r", "a//b")).toBeNull();
  });

  it("a backslash stays inside the name it is in", () => {
    expect(local_path("/r", "a\\b/..\\c.txt")).toBe("/r/a\\b/..\\c.txt");
    expect(checked_rel_path(new Map([["d", { name: "a\\b", parentId: null }]]), "d", "c\\d.txt")).toBe("a\\b/c\\d.txt");
  });
});

// The host takes "\" as a character of a name, never as a separator; the world's host does too.
describe("names holding a backslash", () => {
  const path = "Q\\A/c:\\d.txt";

  it("come down from the cloud, stay linked, and are not sent back", async () => {
    const world = new SyncWorld();
    const id = world.file("c:\\d.txt", "cloud", world.folder("Q\\A"));
    const driven = drive(world);
    expect(await driven.pass()).toEqual({ state: "done", downloaded: 1, total: 1 });
    expect(world.calls_of("download_sync")).toEqual([[id, world.abs(path)]]);
    expect(world.local_files()).toEqual({ [path]: "cloud" });
    expect(world.nodes.get(path)?.remoteId).toBe(id);
    world.change(id, { content: "cloud edit" });
    expect(await driven.pass()).toEqual({ state: "done", downloaded: 1, total: 1 });
    expect(world.local_files()).toEqual({ [path]: "cloud edit" });
    expect(world.calls_of("upload_sync")).toEqual([]);
    expect(world.calls_of("replace_sync")).toEqual([]);
  });

  it("go up from here under the same names, and an edit here replaces the cloud file", async () => {
    const world = new SyncWorld();
    world.write(path, "mine");
    const driven = drive(world);
    expect(await driven.pass()).toEqual({ state: "done", downloaded: 0, total: 0 });
    expect(world.calls_of("upload_sync")).toEqual([[world.abs(path), "Q\\A", "c:\\d.txt"]]);
    expect(world.cloud_files()).toEqual({ [path]: "mine" });
    world.write(path, "edited here");
    expect((await driven.pass()).state).toBe("done");
    expect(world.calls_of("replace_sync")).toEqual([[world.nodes.get(path)?.remoteId, world.abs(path), "c:\\d.txt"]]);
    expect(world.cloud_files()).toEqual({ [path]: "edited here" });
    expect(world.calls_of("upload_sync")).toHaveLength(1);
  });

  it("left out by an earlier version come down: its cursor is not trusted, and the feed is read from its start once", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = drive(world);
    await driven.pass();
    world.file("c:\\d.txt", "cloud");
    await driven.pass();
    // As an earlier version left it: in step with a.txt, its cursor past the file it could not name.
    world.nodes.delete("c:\\d.txt");
    world.remove("c:\\d.txt");
    world.storage.delete(NAMES_KEY);
    world.calls.length = 0;
    expect(await driven.pass()).toEqual({ state: "done", downloaded: 2, total: 2 });
    expect(world.calls_of("GET changes")[0]).toEqual([null, SYNC_PAGE_SIZE]);
    expect(world.local_files()).toEqual({ "a.txt": "a", "c:\\d.txt": "cloud" });
    expect(world.calls_of("download_sync")).toHaveLength(1);
    world.calls.length = 0;
    await driven.pass();
    expect(world.calls_of("GET changes")[0]?.[0]).not.toBeNull();
  });
});

describe("read_json_key", () => {
  it("gives the default for an absent key or text that does not parse", () => {
    const stored: Record<string, string> = { good: '{"a":1}', bad: "{" };
    const get = (key: string) => stored[key] ?? null;
    expect(read_json_key("good", {}, get)).toEqual({ a: 1 });
    expect(read_json_key("bad", { d: 1 }, get)).toEqual({ d: 1 });
    expect(read_json_key("none", [], get)).toEqual([]);
  });
});
