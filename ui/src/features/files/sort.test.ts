import { describe, expect, it } from "vitest";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { collation_locale, next_sort, shown_lists, sort_items } from "./sort";

const file = (id: string, extra: Partial<DriveFile> = {}): DriveFile =>
  ({ id, name: id, size: 10, createdAt: "2024-01-01T00:00:00Z", starred: false, shared: false, ...extra }) as DriveFile;
const folder = (id: string, extra: Partial<DriveFolder> = {}): DriveFolder =>
  ({ id, name: id, shared: false, createdAt: "2024-01-01T00:00:00Z", ...extra }) as DriveFolder;
const ids = (items: { id: string }[]): string[] => items.map((i) => i.id);

describe("sort_items", () => {
  it.each([1, -1] as const)("equal sizes keep the server's order (direction %s)", (dir) => {
    const items = [file("c", { size: 5 }), file("a", { size: 5 }), file("b", { size: 1 }), file("d", { size: 5 })];
    const expected = dir === 1 ? ["b", "c", "a", "d"] : ["c", "a", "d", "b"];
    expect(ids(sort_items(items, "size", dir))).toEqual(expected);
  });

  it("names use the locale's collation, not code points", () => {
    const items = [file("1", { name: "banana" }), file("2", { name: "Apple" }), file("3", { name: "élan" }), file("4", { name: "apple" })];
    expect(sort_items(items, "name", 1).map((f) => f.name)).toEqual(["apple", "Apple", "banana", "élan"]);
  });

  it("a missing date sorts first ascending and last descending; a missing size counts 0", () => {
    const items = [file("x", { createdAt: "2024-05-01T00:00:00Z" }), file("none", { createdAt: undefined as unknown as string })];
    expect(ids(sort_items(items, "date", 1))).toEqual(["none", "x"]);
    expect(ids(sort_items(items, "date", -1))).toEqual(["x", "none"]);
    expect(ids(sort_items([folder("big", { size: 3 }), folder("unsized")], "size", 1))).toEqual(["unsized", "big"]);
  });
});

describe("collation_locale", () => {
  it.each([
    ["c", "en-US-u-va-posix", "en"],
    ["C", "en", "en"],
    ["POSIX", "en", "en"],
    ["C.UTF-8", "en", "en"],
    ["", "en", "en"],
    [undefined, "en", "en"],
    ["en-US", "en-US-u-va-posix", "en"],
    ["de-DE", "de-DE", undefined],
    ["sv", "sv", undefined],
  ])("language %j with the default collation %s sorts as %s", (language, resolved, want) => {
    expect(collation_locale(language, resolved)).toBe(want);
  });
});

describe("shown_lists", () => {
  const view = { sortKey: "size", sortDir: -1, typeFilter: "all", dateFilter: "any" } as const;

  it("puts folders first in descending order and filters only files", () => {
    const shown = shown_lists([folder("f1", { size: 1 })], [file("big.pdf", { size: 99 }), file("p.png", { size: 50 })], { ...view, typeFilter: "pdf" });
    expect(shown.order).toEqual(["f1", "big.pdf"]);
  });

  it("a type filter with only images leaves the folders alone", () => {
    const shown = shown_lists([folder("f")], [file("a.png")], { ...view, typeFilter: "pdf" });
    expect(shown.folders).toHaveLength(1);
    expect(shown.files).toHaveLength(0);
  });
});

it.each([
  [{ sortKey: "name", sortDir: 1 }, "name", { sortKey: "name", sortDir: -1 }],
  [{ sortKey: "name", sortDir: -1 }, "name", { sortKey: "name", sortDir: 1 }],
  [{ sortKey: "name", sortDir: -1 }, "size", { sortKey: "size", sortDir: 1 }],
] as const)("header click on %o (%s)", (current, clicked, next) => {
  expect(next_sort(current, clicked)).toEqual(next);
});
