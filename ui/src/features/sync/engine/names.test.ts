import { describe, expect, it } from "vitest";
import { checked_rel_path, cloud_copy_name, local_path, sync_rel_path, usable_name } from "./names";
import { read_json_key } from "./pass";
import { SYNC_PATH_MAX_BYTES, SYNC_PATH_MAX_DEPTH, type FolderMap } from "./types";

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
  it.each(["", ".", "..", "a/b", "a\\b", "tab\there", "nul\u0000", "del\u007f"])("%j is refused", (name) => {
    expect(usable_name(name)).toBe(false);
  });
  it.each(["report.pdf", ".profile", "..x", "naïve ✓.txt"])("%j is a name", (name) => expect(usable_name(name)).toBe(true));

  it("a relative path that would leave the folder has no local path", () => {
    expect(local_path("/r/", "a/b.txt")).toBe("/r/a/b.txt");
    expect(local_path("/r", "../etc/passwd")).toBeNull();
    expect(local_path("/r", "a//b")).toBeNull();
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
