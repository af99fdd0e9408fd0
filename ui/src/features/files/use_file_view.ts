// The view state AppShell keeps for the file views (sort, filters, grid) and what it derives:
// the shown lists and the selected shown items, memoised so a large folder is sorted and
// filtered once per change, not once per render.
import { useCallback, useEffect, useMemo, useState } from "react";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import type { DateFilter, TypeFilter } from "./kinds";
import { all_selected, click_select, flip_select_all, toggled, type ClickKeys } from "./selection";
import { next_sort, shown_lists, without_ids, type ShownLists, type SortDir, type SortKey } from "./sort";
import { FILTER_ROUTES, route_lists, type RouteLists } from "./view_lists";

export interface FileView {
  sortKey: SortKey;
  sortDir: SortDir;
  typeFilter: TypeFilter;
  dateFilter: DateFilter;
  grid: boolean;
  // The route's files before filtering: the filters show only when there is something to filter.
  unfilteredFiles: number;
  shown: ShownLists;
  selection: ReadonlySet<string>;
  selectedFiles: DriveFile[];
  selectedFolders: DriveFolder[];
  allSelected: boolean;
  sort_by: (key: SortKey) => void;
  set_type_filter: (key: TypeFilter) => void;
  set_date_filter: (key: DateFilter) => void;
  toggle_grid: () => void;
  click: (id: string, keys: ClickKeys) => void;
  toggle: (id: string) => void;
  select_all: () => void;
  // Ctrl+A: every shown item, whatever is selected now.
  select_every: () => void;
  // Items a running bulk action has already dealt with leave the view at once, without waiting
  // for the listing that follows the run; the next listing shows the service's truth again.
  hide_items: (ids: readonly string[]) => void;
}

export interface SelectionState {
  selection: Set<string>;
  anchor: string | null;
  set_selection: (selection: Set<string>) => void;
  set_anchor: (anchor: string | null) => void;
}

export function use_file_view(lists: RouteLists, sel: SelectionState): FileView {
  const [sortKey, setSortKey] = useState<SortKey>("name");
  const [sortDir, setSortDir] = useState<SortDir>(1);
  const [typeFilter, setTypeFilter] = useState<TypeFilter>("all");
  const [dateFilter, setDateFilter] = useState<DateFilter>("any");
  const [grid, setGrid] = useState(false);

  const source = useMemo(() => route_lists(lists), [lists.route, lists.browse, lists.files, lists.folders]);
  const filtered = FILTER_ROUTES.includes(lists.route);
  const type_applied = filtered ? typeFilter : "all";
  const date_applied = filtered ? dateFilter : "any";
  const [hidden, setHidden] = useState<ReadonlySet<string>>(() => new Set());
  useEffect(() => setHidden((ids) => (ids.size === 0 ? ids : new Set())), [source]);
  const sorted = useMemo(
    () => shown_lists(source.folders, source.files, { sortKey, sortDir, typeFilter: type_applied, dateFilter: date_applied }),
    [source, sortKey, sortDir, type_applied, date_applied],
  );
  const shown = useMemo(() => without_ids(sorted, hidden), [sorted, hidden]);
  const { selection, anchor, set_selection, set_anchor } = sel;
  const selectedFiles = useMemo(() => shown.files.filter((f) => selection.has(f.id)), [shown, selection]);
  const selectedFolders = useMemo(() => shown.folders.filter((f) => selection.has(f.id)), [shown, selection]);
  const allSelected = useMemo(() => all_selected(selection, shown.order), [selection, shown]);

  const click = useCallback(
    (id: string, keys: ClickKeys) => {
      const next = click_select({ selected: selection, anchor }, id, keys, shown.order);
      set_selection(new Set(next.selected));
      set_anchor(next.anchor);
    },
    [selection, anchor, shown],
  );

  return {
    sortKey,
    sortDir,
    typeFilter,
    dateFilter,
    grid,
    unfilteredFiles: source.files.length,
    shown,
    selection,
    selectedFiles,
    selectedFolders,
    allSelected,
    sort_by: (key) => {
      const next = next_sort({ sortKey, sortDir }, key);
      setSortKey(next.sortKey);
      setSortDir(next.sortDir);
    },
    set_type_filter: setTypeFilter,
    set_date_filter: setDateFilter,
    toggle_grid: () => setGrid((on) => !on),
    click,
    toggle: (id) => set_selection(toggled(selection, id)),
    select_all: () => set_selection(flip_select_all(selection, shown.order)),
    select_every: () => set_selection(new Set(shown.order)),
    hide_items: (ids) => setHidden((old) => new Set([...old, ...ids])),
  };
}
