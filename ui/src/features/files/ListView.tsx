// The table of a file view. Only the rows in sight (and a margin) are in the document, so a
// folder of many thousand items scrolls as lightly as a small one; rows have one fixed height.
import { useMemo, useRef, type RefObject } from "react";
import type { ViewItem } from "../../lib/api/items";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { format_bytes, format_date } from "../../lib/ui/format";
import { Icon } from "../../lib/ui/icons";
import { kind_label } from "./kinds";
import { move_by_arrow } from "./arrow_keys";
import { anchor_of, click_keys, menu_at_pointer, open_item, type ItemHandlers } from "./item_props";
import type { SortDir, SortKey } from "./sort";
import { BlockedPill } from "./thumbs";
import { shown_name } from "../../lib/ui/item_name";
import { use_in_sight } from "./viewport";

export const ROW_HEIGHT = 48;
const OVERSCAN = 10;

type Entry = { kind: "heading"; label: string } | ViewItem;

export interface ListViewProps extends ItemHandlers {
  folders: DriveFolder[];
  files: DriveFile[];
  selection: ReadonlySet<string>;
  pinnedIds: ReadonlySet<string>;
  // Files the sync folder holds on this computer.
  syncedIds: ReadonlySet<string>;
  checkboxes: boolean;
  trash: boolean;
  sortKey: SortKey;
  sortDir: SortDir;
  allSelected: boolean;
  onSort: (key: SortKey) => void;
  onSelectAll: () => void;
}

// The rows in order, headings included, made only for the range in sight: a folder of many
// thousand items would otherwise build a wrapper per item at every change of the listing.
function entries_in(folders: DriveFolder[], files: DriveFile[], start: number, end: number): Entry[] {
  const both = folders.length > 0 && files.length > 0;
  const heading = both ? 1 : 0;
  const files_from = heading + folders.length + heading;
  const out: Entry[] = [];
  // The range may still be the last listing's until the view measures itself again.
  for (let index = start; index < Math.min(end, entry_count(folders, files)); index++) {
    if (both && index === 0) out.push({ kind: "heading", label: "Folders" });
    else if (index < heading + folders.length) out.push({ kind: "folder", item: folders[index - heading]! });
    else if (both && index === heading + folders.length) out.push({ kind: "heading", label: "Files" });
    else out.push({ kind: "file", item: files[index - files_from]! });
  }
  return out;
}

// The id at a place of the view's order: folders, then files.
export function id_at(folders: DriveFolder[], files: DriveFile[], pos: number): string | undefined {
  if (pos < 0) return undefined;
  return pos < folders.length ? folders[pos]!.id : files[pos - folders.length]?.id;
}

function entry_count(folders: DriveFolder[], files: DriveFile[]): number {
  return folders.length + files.length + (folders.length > 0 && files.length > 0 ? 2 : 0);
}

function use_visible_range(body: RefObject<HTMLDivElement>, count: number): { start: number; end: number } {
  const { top, bottom } = use_in_sight(body, count);
  const start = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
  const end = Math.min(count, Math.ceil(bottom / ROW_HEIGHT) + OVERSCAN);
  return { start, end };
}

interface SortHeaderProps {
  label: string;
  column: SortKey;
  sortKey: SortKey;
  sortDir: SortDir;
  onSort: (key: SortKey) => void;
  className?: string;
}

function SortHeader({ label, column, sortKey, sortDir, onSort, className }: SortHeaderProps) {
  const active = sortKey === column;
  return (
    <span role="columnheader" className={className} aria-sort={active ? (sortDir === 1 ? "ascending" : "descending") : "none"}>
      <button className="sort-btn" onClick={() => onSort(column)}>
        {label}
        {active ? (sortDir === 1 ? " ↑" : " ↓") : ""}
      </button>
    </span>
  );
}

export function ListView(props: ListViewProps) {
  const { folders, files, checkboxes, sortKey, sortDir, onSort } = props;
  const count = entry_count(folders, files);
  const body = useRef<HTMLDivElement>(null);
  const { start, end } = use_visible_range(body, count);
  const visible = useMemo(() => entries_in(folders, files, start, end), [folders, files, start, end]);
  return (
    <div
      className="flist"
      role="table"
      aria-label="Items"
      aria-rowcount={count + 1}
      onKeyDown={(event) => move_by_arrow(event, 1, (pos) => id_at(folders, files, pos), props.onClickItem)}
    >
      <div className="frow fhead" role="row" aria-rowindex={1}>
        <span role="columnheader" className="name-cell">
          {checkboxes && (
            <input type="checkbox" aria-label="Select all" checked={props.allSelected} onChange={props.onSelectAll} />
          )}
          <SortHeader label="Name" column="name" sortKey={sortKey} sortDir={sortDir} onSort={onSort} />
        </span>
        <span role="columnheader" className="col-kind">
          Kind
        </span>
        <span role="columnheader" className="col-avail">
          Availability
        </span>
        <SortHeader label="Added" column="date" sortKey={sortKey} sortDir={sortDir} onSort={onSort} className="col-added" />
        <SortHeader label="Size" column="size" sortKey={sortKey} sortDir={sortDir} onSort={onSort} />
        <span role="columnheader" aria-label="Actions" />
      </div>
      <div ref={body} style={{ height: count * ROW_HEIGHT, paddingTop: start * ROW_HEIGHT, boxSizing: "border-box" }}>
        {visible.map((entry, index) =>
          entry.kind === "heading" ? (
            <div key={`h-${entry.label}`} className="frow section" role="row" aria-rowindex={start + index + 2}>
              <span role="cell">{entry.label}</span>
            </div>
          ) : (
            <Row
              key={`${entry.kind}-${entry.item.id}`}
              entry={entry}
              rowIndex={start + index + 2}
              pos={start + index - (folders.length > 0 && files.length > 0 ? (entry.kind === "folder" ? 1 : 2) : 0)}
              {...props}
            />
          ),
        )}
      </div>
    </div>
  );
}

function Row({ entry, rowIndex, pos, ...props }: ListViewProps & { entry: ViewItem; rowIndex: number; pos: number }) {
  const { selection, pinnedIds, syncedIds, checkboxes, trash } = props;
  const { item } = entry;
  const selected = selection.has(item.id);
  const open = (): void => open_item(entry, trash, props);
  return (
    <div
      className={selected ? "frow item selected" : "frow item"}
      role="row"
      aria-rowindex={rowIndex}
      aria-selected={selected}
      data-pos={pos}
      tabIndex={-1}
      onClick={(event) => props.onClickItem(item.id, click_keys(event))}
      onDoubleClick={open}
      onContextMenu={menu_at_pointer(entry, props)}
    >
      <span role="cell" className="name-cell">
        {checkboxes && (
          <input
            type="checkbox"
            aria-label={`Select ${shown_name(item.name)}`}
            checked={selected}
            onClick={(event) => event.stopPropagation()}
            onChange={() => props.onToggle(item.id)}
          />
        )}
        <span className={entry.kind === "folder" ? "tile folder" : "tile file"}>
          <Icon name={entry.kind === "folder" ? "folder" : "file"} size={16} />
        </span>
        {entry.kind === "folder" && !trash ? (
          <button
            className="name-btn"
            onClick={(event) => {
              event.stopPropagation();
              props.onOpenFolder(entry.item);
            }}
          >
            {shown_name(item.name)}
          </button>
        ) : (
          <span className="name-text" title={shown_name(item.name)}>
            {shown_name(item.name)}
          </span>
        )}
        {entry.kind === "file" && <BlockedPill f={entry.item} />}
      </span>
      <span role="cell" className="col-kind">
        {entry.kind === "folder" ? "Folder" : kind_label(entry.item)}
      </span>
      <span role="cell" className="col-avail">
        {entry.kind === "file" &&
          (pinnedIds.has(item.id) ? (
            <span className="loc here">Offline</span>
          ) : syncedIds.has(item.id) ? (
            <span className="loc here">On this computer</span>
          ) : (
            <span className="loc cloud">On demand</span>
          ))}
      </span>
      <span role="cell" className="col-added">
        {format_date(item.createdAt)}
      </span>
      <span role="cell">{item.size !== undefined && item.size !== null ? format_bytes(item.size) : "—"}</span>
      <span role="cell" className="row-actions" onClick={(event) => event.stopPropagation()} onDoubleClick={(event) => event.stopPropagation()}>
        {props.rowButtons(entry).map((button) => (
          <button
            key={button.label}
            className={["row-btn", button.highlighted ? "on" : "", button.danger ? "danger" : ""].join(" ").trim()}
            title={button.label}
            aria-label={button.ariaLabel ?? button.label}
            onClick={(event) => {
              event.stopPropagation();
              button.onClick(anchor_of(event));
            }}
          >
            <Icon name={button.icon} size={15} />
          </button>
        ))}
      </span>
    </div>
  );
}
