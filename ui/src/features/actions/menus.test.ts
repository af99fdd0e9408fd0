import { describe, expect, it, vi } from "vitest";
import type { ViewItem } from "../../lib/api/items";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { item_menu, row_buttons, type ItemOps } from "./menus";
import { compress_name, is_archive, is_pdf, stem_length } from "./names";

const file = (name: string, extra: Partial<DriveFile> = {}): ViewItem => ({
  kind: "file",
  item: { id: "f1", name, size: 1, createdAt: "", starred: false, shared: false, ...extra },
});
const folder = (extra: Partial<DriveFolder> = {}): ViewItem => ({ kind: "folder", item: { id: "d1", name: "Work", shared: false, createdAt: "", ...extra } });
const ops = new Proxy({}, { get: () => vi.fn() }) as ItemOps;
const labels = (target: ViewItem, route = "files", pinned = false, driveAvailable = true): string[] =>
  item_menu(target, { route, pinned, driveAvailable }, ops).map((i) => i.label);

const FULL_FILE = ["Preview", "Download", "Share", "Star", "Keep offline", "Move to…", "Rename", "Make a copy", "Version history…", "Move to Trash"];

describe("item menus", () => {
  it.each([
    ["a plain file", file("notes.TXT"), "files", false, true, FULL_FILE],
    ["a pdf adds Send for signature…", file("Scan.PDF"), "recent", false, true, ["Preview", "Download", "Share", "Send for signature…", ...FULL_FILE.slice(3)]],
    ["an archive adds Extract here", file("photos.tar.gz"), "files", false, true, [...FULL_FILE.slice(0, 8), "Extract here", ...FULL_FILE.slice(8)]],
    ["an archive by its type", file("blob", { mimeType: "application/x-7z-compressed" }), "files", false, true, [...FULL_FILE.slice(0, 8), "Extract here", ...FULL_FILE.slice(8)]],
    ["shared and starred", file("a.txt", { shared: true, starred: true }), "starred", false, true, ["Preview", "Download", "Manage sharing", "Unstar", ...FULL_FILE.slice(4)]],
    ["pinned", file("a.txt"), "files", true, true, [...FULL_FILE.slice(0, 4), "Make on-demand", ...FULL_FILE.slice(5)]],
    ["no drive: no Keep offline", file("a.txt"), "files", true, false, [...FULL_FILE.slice(0, 4), ...FULL_FILE.slice(5)]],
    ["a folder", folder(), "files", false, true, ["Open", "People with access", "Share", "Request files…", "Download", "Hide from Memories", "Move to…", "Rename", "Move to Trash"]],
    ["a shared folder on Shared", folder({ shared: true }), "shared", false, true, ["Open", "People with access", "Manage sharing", "Request files…", "Download", "Hide from Memories", "Move to…", "Rename", "Move to Trash"]],
    ["a file in Trash", file("Scan.pdf"), "trash", false, true, ["Restore", "Delete forever"]],
    ["a folder in Trash", folder(), "trash", false, true, ["Restore", "Delete forever"]],
  ] as const)("%s", (_, target, route, pinned, drive, expected) => {
    expect(labels(target, route, pinned, drive)).toEqual(expected);
  });

  it("marks only the destructive entries as danger", () => {
    const danger = (t: ViewItem, route: string) => item_menu(t, { route, pinned: false, driveAvailable: false }, ops).filter((i) => i.danger).map((i) => i.label);
    expect(danger(file("a"), "files")).toEqual(["Move to Trash"]);
    expect(danger(folder(), "trash")).toEqual(["Delete forever"]);
  });
});

describe("row buttons", () => {
  it.each([
    ["file", file("a"), "files", ["Download", "Share", "More"]],
    ["shared folder", folder({ shared: true }), "files", ["Shared: manage link", "More"]],
    ["trash", file("a"), "trash", ["Restore", "Delete forever"]],
  ] as const)("%s", (_, target, route, expected) => {
    expect(row_buttons(target, route, ops, vi.fn()).map((b) => b.label)).toEqual(expected);
  });

  it("More names its item for assistive technology and opens the menu where asked", () => {
    const open = vi.fn();
    const more = row_buttons(file("a.txt"), "files", ops, open).find((b) => b.label === "More")!;
    expect(more.ariaLabel).toBe("More actions for a.txt");
    more.onClick({ x: 3, y: 4 });
    expect(open).toHaveBeenCalledWith(file("a.txt"), { x: 3, y: 4 });
  });
});

it.each([
  [["report.final.pdf"], "report.final"],
  [["a."], "a."],
  [["plain"], "plain"],
  [[".bashrc"], ""],
  [["a.pdf", "b.pdf"], "Archive"],
])("compress name of %j is %j", (names, expected) => {
  expect(compress_name(names.map((name) => ({ name })))).toBe(expected);
});

it.each([
  ["notes.TXT", undefined, false, false],
  ["Scan.PDF", undefined, true, false],
  ["x", "application/pdf", true, false],
  ["x.bin", "application/gzip", false, true],
  ["x.TGZ", undefined, false, true],
])("%s (%s): pdf %s, archive %s", (name, mimeType, pdf, archive) => {
  expect(is_pdf({ name, mimeType })).toBe(pdf);
  expect(is_archive({ name, mimeType })).toBe(archive);
});

it.each([
  ["report.pdf", 6],
  ["archive.tar.gz", 11],
  [".bashrc", 7],
  ["README", 6],
  ["notes.", 5],
])("a rename of %s selects its first %i characters", (name, length) => {
  expect(stem_length(name)).toBe(length);
});
