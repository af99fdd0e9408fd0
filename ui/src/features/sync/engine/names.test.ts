import { describe, expect, it } from "vitest";
import { cloud_copy_name, local_path, sync_rel_path, usable_name } from "./names";
import { read_json_key } from "./pass";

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
