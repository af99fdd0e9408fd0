import { cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { ListView, type ListViewProps } from "./ListView";

afterEach(cleanup);

const files = (count: number): DriveFile[] =>
  Array.from({ length: count }, (_, i) => ({ id: `f${i}`, name: `file ${i}.txt`, size: i, createdAt: "", starred: false, shared: false }) as DriveFile);
const folders = (count: number): DriveFolder[] =>
  Array.from({ length: count }, (_, i) => ({ id: `d${i}`, name: `folder ${i}` }) as DriveFolder);

function props(shown: { folders: DriveFolder[]; files: DriveFile[] }): ListViewProps {
  const none = (): void => undefined;
  return {
    ...shown,
    selection: new Set(),
    pinnedIds: new Set(),
    syncedIds: new Set(),
    checkboxes: true,
    trash: false,
    sortKey: "name",
    sortDir: 1,
    allSelected: false,
    onSort: none,
    onSelectAll: none,
    onClickItem: none,
    onToggle: none,
    onOpenFolder: none,
    onPreview: none,
    onMenu: none,
    rowButtons: () => [],
  };
}

const shown_rows = () => screen.getAllByRole("row").slice(1).map((row) => row.textContent?.split(/(?<=\.txt|folder \d+)/)[0]);

describe("ListView", () => {
  it("draws only the rows in sight of a large folder, headings included, and counts them all", () => {
    render(<ListView {...props({ folders: folders(2), files: files(5_000) })} />);
    expect(screen.getByRole("table").getAttribute("aria-rowcount")).toBe(String(5_000 + 2 + 2 + 1));
    const rows = shown_rows();
    expect(rows.length).toBeLessThan(100);
    expect(rows.slice(0, 5)).toEqual(["Folders", "folder 0", "folder 1", "Files", "file 0.txt"]);
  });

  it("a name's direction controls are shown neutralised, in the text and in its tooltip", () => {
    const spoof = { id: "f1", name: "invoice\u202Efdp.exe", size: 1, createdAt: "", starred: false, shared: false } as DriveFile;
    const { container } = render(<ListView {...props({ folders: [{ id: "d1", name: "\u2067docs\u2069" } as DriveFolder], files: [spoof] })} />);
    const shown = container.innerHTML;
    expect(shown).not.toMatch(/[\u202A-\u202E\u2066-\u2069]/);
    expect(screen.getByTitle("invoice\uFFFDfdp.exe").textContent).toBe("invoice\uFFFDfdp.exe");
    expect(screen.getByRole("button", { name: "\uFFFDdocs\uFFFD" })).toBeTruthy();
  });

  it("zero-width characters and direction marks in a name are shown, in the row's text and its labels", () => {
    const lookalike = { id: "f1", name: "rep\u200B.pdf", size: 1, createdAt: "", starred: false, shared: false } as DriveFile;
    const { container } = render(<ListView {...props({ folders: [{ id: "d1", name: "\u200Fdocs\u061C" } as DriveFolder], files: [lookalike] })} />);
    expect(container.innerHTML).not.toMatch(/[\u200B-\u200F\u2060\uFEFF\u061C]/);
    expect(screen.getByTitle("rep\uFFFD.pdf").textContent).toBe("rep\uFFFD.pdf");
    expect(screen.getByRole("checkbox", { name: "Select rep\uFFFD.pdf" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "\uFFFDdocs\uFFFD" })).toBeTruthy();
    expect(screen.getByRole("checkbox", { name: "Select \uFFFDdocs\uFFFD" })).toBeTruthy();
  });

  it("a listing shorter than the rows in sight before shows just its own rows", () => {
    const { rerender } = render(<ListView {...props({ folders: [], files: files(300) })} />);
    rerender(<ListView {...props({ folders: folders(2), files: [] })} />);
    expect(shown_rows()).toEqual(["folder 0", "folder 1"]);
  });

  it("says where each file is: kept offline, in the sync folder on this computer, or on demand", () => {
    render(<ListView {...props({ folders: [], files: files(3) })} pinnedIds={new Set(["f0"])} syncedIds={new Set(["f0", "f1"])} />);
    const where = screen.getAllByRole("row").slice(1).map((row) => row.querySelector(".col-avail")?.textContent);
    expect(where).toEqual(["Offline", "On this computer", "On demand"]);
  });
});
