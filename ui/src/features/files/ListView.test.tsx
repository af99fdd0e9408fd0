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

  it("a listing shorter than the rows in sight before shows just its own rows", () => {
    const { rerender } = render(<ListView {...props({ folders: [], files: files(300) })} />);
    rerender(<ListView {...props({ folders: folders(2), files: [] })} />);
    expect(shown_rows()).toEqual(["folder 0", "folder 1"]);
  });
});
