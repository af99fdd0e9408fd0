import { describe, expect, it } from "vitest";
import { grid_columns, grid_layout, rows_in_band, TILE_HEIGHT, GAP, HEADING_HEIGHT } from "./grid_layout";

describe("grid_layout", () => {
  it.each([
    [149, 1],
    [150, 1],
    [311, 1],
    [312, 2],
    [960, 6],
  ])("a width of %i px holds %i columns of tiles at least 150 px wide", (width, columns) => {
    expect(grid_columns(width)).toBe(columns);
  });

  it("puts a heading before each group only when both are shown, and the last short row is counted", () => {
    const both = grid_layout(3, 7, 312);
    expect(both.rows.map((r) => (r.kind === "heading" ? r.label : `${r.group} ${r.from}-${r.to}`))).toEqual([
      "Folders", "folder 0-2", "folder 2-3", "Files", "file 0-2", "file 2-4", "file 4-6", "file 6-7",
    ]);
    const tiles = TILE_HEIGHT + GAP;
    expect(both.height).toBe(2 * (HEADING_HEIGHT + GAP) + 6 * tiles - GAP);
    expect(grid_layout(0, 4, 312).rows.map((r) => r.kind)).toEqual(["tiles", "tiles"]);
    expect(grid_layout(0, 0, 312)).toEqual({ columns: 2, rows: [], height: 0 });
  });

  it("finds the rows in a band anywhere in a long grid, with the margin clipped at both ends", () => {
    const { rows } = grid_layout(0, 10_000, 960);
    const tiles = TILE_HEIGHT + GAP;
    expect(rows_in_band(rows, 0, 300, 2)).toEqual({ start: 0, end: 5 });
    expect(rows_in_band(rows, 500 * tiles + 10, 500 * tiles + 300, 2)).toEqual({ start: 498, end: 505 });
    expect(rows_in_band(rows, rows.at(-1)!.top, rows.at(-1)!.top + 800, 2)).toEqual({ start: rows.length - 3, end: rows.length });
  });
});
