import { describe, expect, it } from "vitest";
import { well_formed_items, well_formed_shares } from "./well_formed";

const file = { id: "f", name: "a.txt", size: 1, createdAt: "2026-01-01", mimeType: "text/plain" };
const share = { folderId: "d", name: "Team", ownerName: "Bo", role: "EDITOR", sharedAt: "2026-01-01" };

describe("records a view can show", () => {
  it.each([
    ["a whole file", file, true],
    ["a folder without size or date", { id: "d", name: "Docs" }, true],
    ["a null size", { ...file, size: null }, true],
    ["a null name", { ...file, name: null }, false],
    ["a number for a name", { ...file, name: 7 }, false],
    ["no id", { ...file, id: undefined }, false],
    ["an empty id", { ...file, id: "" }, false],
    ["a size in text", { ...file, size: "1" }, false],
    ["a number for a type", { ...file, mimeType: 4 }, false],
    ["a number for the time of its last change", { ...file, updatedAt: 4 }, false],
    ["a file at the drive's top", { ...file, folderId: null }, true],
    ["a number for a file's folder", { ...file, folderId: 4 }, false],
    ["a number for a folder's parent", { id: "d", name: "Docs", parentId: 4 }, false],
    ["not a record", "a.txt", false],
    ["null", null, false],
  ])("%s is kept: %s", (_, record, kept) => {
    expect(well_formed_items([record, file])).toHaveLength(kept ? 2 : 1);
  });

  it.each([
    ["a whole share", share, true],
    ["a share without a role", { ...share, role: null }, false],
    ["a share without a folder", { ...share, folderId: 3 }, false],
  ])("%s is kept: %s", (_, record, kept) => {
    expect(well_formed_shares([record])).toHaveLength(kept ? 1 : 0);
  });

  it("a list that is not a list holds nothing", () => {
    expect(well_formed_items(null)).toEqual([]);
    expect(well_formed_shares({ folderId: "d" })).toEqual([]);
  });
});
