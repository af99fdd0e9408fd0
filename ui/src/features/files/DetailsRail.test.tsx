import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { format_date_time } from "../../lib/ui/format";
import { DetailsRail } from "./DetailsRail";
import { TrashBanner } from "./TrashBanner";
import { rail_figures } from "./view_lists";

const file = (id: string, size: number, extra: Partial<DriveFile> = {}): DriveFile => ({
  id, name: `${id}.pdf`, size, mimeType: "application/pdf", createdAt: "2024-03-01T10:00:00Z", starred: false, shared: false, ...extra,
});
const folder = (id: string, size?: number): DriveFolder => ({ id, name: id, shared: false, createdAt: "2024-03-01T10:00:00Z", size });
afterEach(cleanup);

const noop = (): void => undefined;
const handlers = { onOpen: noop, onShare: noop, onDownload: noop, onTogglePin: noop, onRestore: noop, onDeleteForever: noop, onClear: noop };

const place = { searching: false, breadcrumb: [folder("Work"), folder("2024")], knownFolders: new Map<string, DriveFolder>(), pinnedIds: new Set<string>(), syncedIds: new Set<string>() };

function rail(route: string, files: DriveFile[], folders: DriveFolder[], pinned: string[] = [], synced: string[] = []) {
  const figures = rail_figures({ ...place, route, files, folders, pinnedIds: new Set(pinned), syncedIds: new Set(synced) });
  return render(<DetailsRail {...figures} {...handlers} />);
}

describe("DetailsRail", () => {
  it("two files show the Selection with their summed size", () => {
    rail("files", [file("a", 1024), file("b", 2048)], []);
    expect(screen.getByText("Selection")).toBeTruthy();
    expect(screen.getByText("2 items")).toBeTruthy();
    expect(screen.getByText("3.0 KB")).toBeTruthy();
  });

  it("a file and a folder are a Selection of two, a folder's missing size counting 0", () => {
    rail("files", [file("a", 0)], [folder("f")]);
    expect(screen.getByText("2 items")).toBeTruthy();
    expect(screen.queryByText(/ B$/)).toBeNull();
  });

  it("a file in My files shows where it is; on Recent there is no In row", () => {
    const { unmount } = rail("files", [file("a", 10, { starred: true })], [], ["a"]);
    expect(screen.getByText("My files / Work / 2024")).toBeTruthy();
    expect(screen.getByText("Kept offline")).toBeTruthy();
    expect(screen.getByText("Make on demand")).toBeTruthy();
    expect(screen.getByText("Starred")).toBeTruthy();
    unmount();
    rail("recent", [file("a", 10)], []);
    expect(screen.queryByText("In")).toBeNull();
    expect(screen.getByText("Details")).toBeTruthy();
    expect(screen.queryByText("Starred")).toBeNull();
  });

  it.each([
    ["kept offline", ["a"], ["a"], "Kept offline"],
    ["in the sync folder", [], ["a"], "On this computer"],
    ["neither", [], [], "On demand"],
  ])("a file %s reads %s", (_, pinned, synced, availability) => {
    rail("files", [file("a", 10)], [], pinned, synced);
    screen.getByText(availability);
  });

  // A search typed in Work / 2024 finds items anywhere: each names its own folder, from the
  // breadcrumb and the folders the lists have shown (Documents was seen at the top, before the
  // search; Notes inside it), as far up as they are known.
  const seen = (...folders: DriveFolder[]) => new Map(folders.map((known) => [known.id, known]));
  const documents = { ...folder("Documents"), parentId: null };
  const notes = { ...folder("Notes"), parentId: "Documents" };
  const orphan = { ...folder("Loose"), parentId: "never seen" };
  it.each([
    ["a file at the top", [file("a", 1, { folderId: null })], [], "My files"],
    ["a file in a folder of the breadcrumb", [file("a", 1, { folderId: "Work" })], [], "My files / Work"],
    ["a file in a folder seen before the search", [file("a", 1, { folderId: "Documents" })], [], "My files / Documents"],
    ["a folder two levels under seen folders", [], [{ ...folder("f"), parentId: "Notes" }], "My files / Documents / Notes"],
    ["a file under a folder whose parent was never seen", [file("a", 1, { folderId: "Loose" })], [], "… / Loose"],
    ["a file in a folder the page does not know", [file("a", 1, { folderId: "elsewhere" })], [], null],
    ["a file whose record names no folder", [file("a", 1)], [], null],
  ])("a search result: %s", (_, files, folders, where) => {
    const knownFolders = seen(documents, notes, orphan);
    render(<DetailsRail {...rail_figures({ ...place, searching: true, route: "files", files, folders, knownFolders })} {...handlers} />);
    expect(screen.queryByText("In")?.nextElementSibling?.textContent ?? null).toBe(where);
  });

  it("a folder chain that loops ends instead of hanging", () => {
    const knownFolders = seen({ ...folder("A"), parentId: "B" }, { ...folder("B"), parentId: "A" });
    const figures = rail_figures({ ...place, searching: true, route: "files", files: [file("a", 1, { folderId: "A" })], folders: [], knownFolders });
    expect(figures.locationPath?.startsWith("… / ")).toBe(true);
  });

  it("the folders of where a file is are shown as names are", () => {
    const breadcrumb = [folder("Wo\u200Brk"), folder("\u202E2024")];
    const figures = rail_figures({ ...place, route: "files", files: [file("a", 1)], folders: [], breadcrumb });
    render(<DetailsRail {...figures} {...handlers} />);
    expect(screen.getByText("My files / Wo\uFFFDrk / \uFFFD2024")).toBeTruthy();
  });

  it.each([
    ["file", [file("a", 10, { updatedAt: "2026-12-01T09:30:00Z" })], []],
    ["folder", [], [{ ...folder("f"), updatedAt: "2026-12-01T09:30:00Z" }]],
  ])("a %s in Trash offers what its row menu does and shows when it was deleted", (_, files, folders) => {
    const on = { onRestore: vi.fn(), onDeleteForever: vi.fn() };
    const figures = rail_figures({ ...place, route: "trash", files, folders });
    const { container } = render(<DetailsRail {...figures} {...handlers} {...on} />);
    const actions = [...container.querySelectorAll(".rail-actions button")].map((button) => button.textContent);
    expect(actions).toEqual(["Restore", "Delete forever"]);
    expect(screen.getByText("Deleted").nextElementSibling?.textContent).toBe(format_date_time("2026-12-01T09:30:00Z"));
    expect(screen.queryByText("Availability")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Restore" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete forever" }));
    expect([on.onRestore.mock.calls.length, on.onDeleteForever.mock.calls.length]).toEqual([1, 1]);
  });

  it("a folder shows its pairs and — without a size", () => {
    rail("files", [], [folder("Photos")]);
    expect(screen.getByText("Folder", { selector: ".rail-title" })).toBeTruthy();
    expect(screen.getByText("—")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Share a link" })).toBeTruthy();
  });
});

describe("Trash banner", () => {
  it.each([
    ["counts folders and files, sums only file sizes", [file("a", 1024), file("b", 512)], [folder("f", 999_999)], "3 items · 1.5 KB. Still using your storage. Empty the Trash to free it up."],
    ["leaves the size out when the files sum to 0", [file("a", 0)], [], "1 item. Still using your storage. Empty the Trash to free it up."],
  ])("%s", (_, files, folders, note) => {
    const { container } = render(<TrashBanner files={files} folders={folders} onEmptyTrash={noop} />);
    expect(container.querySelector(".trash-note")?.textContent).toBe(note);
    expect(screen.getByRole("button", { name: "Empty trash" })).toBeTruthy();
  });

  it("shows neither the note nor Empty trash when nothing is shown", () => {
    const { container } = render(<TrashBanner files={[]} folders={[]} onEmptyTrash={noop} />);
    expect(container.querySelector(".trash-note")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });
});
