// Where each row of the grid sits, so the grid can build only the rows in sight: tiles have one
// fixed height and as many columns fit as the width allows, each at least TILE_MIN wide.
export const TILE_MIN = 150;
export const TILE_HEIGHT = 136;
export const GAP = 12;
export const HEADING_HEIGHT = 28;

export type GridRow =
  | { kind: "heading"; label: string; top: number }
  | { kind: "tiles"; group: "folder" | "file"; from: number; to: number; top: number };

export interface GridLayout {
  columns: number;
  rows: GridRow[];
  height: number;
}

export function grid_columns(width: number): number {
  return Math.max(1, Math.floor((width + GAP) / (TILE_MIN + GAP)));
}

export function grid_layout(folders: number, files: number, width: number): GridLayout {
  const columns = grid_columns(width);
  const both = folders > 0 && files > 0;
  const rows: GridRow[] = [];
  let top = 0;
  const group = (kind: "folder" | "file", count: number, label: string): void => {
    if (both) {
      rows.push({ kind: "heading", label, top });
      top += HEADING_HEIGHT + GAP;
    }
    for (let from = 0; from < count; from += columns) {
      rows.push({ kind: "tiles", group: kind, from, to: Math.min(count, from + columns), top });
      top += TILE_HEIGHT + GAP;
    }
  };
  group("folder", folders, "Folders");
  group("file", files, "Files");
  return { columns, rows, height: Math.max(0, top - GAP) };
}

// The rows that meet the band from `top` to `bottom` (the view's own pixels), with `margin` more
// rows on each side: the index of the first and one past the last.
export function rows_in_band(rows: GridRow[], top: number, bottom: number, margin: number): { start: number; end: number } {
  const first = last_row_at_or_above(rows, top);
  let end = first;
  while (end < rows.length && rows[end]!.top < bottom) end++;
  return { start: Math.max(0, first - margin), end: Math.min(rows.length, end + margin) };
}

function last_row_at_or_above(rows: GridRow[], y: number): number {
  let low = 0;
  let high = rows.length - 1;
  let found = 0;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (rows[mid]!.top <= y) {
      found = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return found;
}
