// The order of a view: one comparison for folders and files, stable in both directions.
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { date_filter_match, file_kind, type DateFilter, type TypeFilter } from "./kinds";

export type SortKey = "name" | "date" | "size";
export type SortDir = 1 | -1;

type Sortable = { name: string; createdAt?: string; size?: number };

// The system's locale, unless it is C or POSIX: that one collates by code points (every capital
// before every small letter, accented letters after z), which is no alphabetical order at all.
export function collation_locale(language: string | undefined, resolved: string): string | undefined {
  const plain = (language ?? "").toLowerCase();
  const posix = plain === "" || plain === "c" || plain === "posix" || plain.startsWith("c.") || /-u-.*va-posix/.test(resolved.toLowerCase());
  return posix ? "en" : undefined;
}

const collator = new Intl.Collator(
  collation_locale(typeof navigator === "undefined" ? undefined : navigator.language, new Intl.Collator().resolvedOptions().locale),
  { sensitivity: "variant" },
);

function compare(a: Sortable, b: Sortable, key: SortKey): number {
  if (key === "name") return collator.compare(a.name, b.name);
  if (key === "date") return collator.compare(a.createdAt ?? "", b.createdAt ?? "");
  return (a.size ?? 0) - (b.size ?? 0);
}

// Ties fall back to the reply's order whichever way the list runs, so equal items never swap
// when the direction flips.
export function sort_items<T extends Sortable>(items: readonly T[], key: SortKey, dir: SortDir): T[] {
  // Positions rather than a wrapper per item: a large folder is sorted without as many allocations.
  const order = Array.from(items.keys());
  order.sort((a, b) => compare(items[a]!, items[b]!, key) * dir || a - b);
  return order.map((index) => items[index]!);
}

export interface ViewOptions {
  sortKey: SortKey;
  sortDir: SortDir;
  typeFilter: TypeFilter;
  dateFilter: DateFilter;
}

export interface ShownLists {
  folders: DriveFolder[];
  files: DriveFile[];
  // Folders first: the basis of range selection and of select-all.
  order: string[];
}

// Filters never remove folders; folders always come first, whatever the key and direction.
export function shown_lists(folders: readonly DriveFolder[], files: readonly DriveFile[], view: ViewOptions, now_ms = Date.now()): ShownLists {
  const kept = files.filter(
    (file) => (view.typeFilter === "all" || file_kind(file) === view.typeFilter) && date_filter_match(file, view.dateFilter, now_ms),
  );
  const shown_folders = sort_items(folders, view.sortKey, view.sortDir);
  const shown_files = sort_items(kept, view.sortKey, view.sortDir);
  return { folders: shown_folders, files: shown_files, order: [...shown_folders.map((f) => f.id), ...shown_files.map((f) => f.id)] };
}

// A header click: the same column flips, another one becomes the key, ascending.
export function next_sort(current: { sortKey: SortKey; sortDir: SortDir }, clicked: SortKey): { sortKey: SortKey; sortDir: SortDir } {
  if (current.sortKey === clicked) return { sortKey: clicked, sortDir: current.sortDir === 1 ? -1 : 1 };
  return { sortKey: clicked, sortDir: 1 };
}

export function without_ids(lists: ShownLists, ids: ReadonlySet<string>): ShownLists {
  if (ids.size === 0) return lists;
  const folders = lists.folders.filter((f) => !ids.has(f.id));
  const files = lists.files.filter((f) => !ids.has(f.id));
  return { folders, files, order: lists.order.filter((id) => !ids.has(id)) };
}
