import { useMemo, useRef } from "react";
import type { ViewItem } from "../../lib/api/items";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { format_bytes } from "../../lib/ui/format";
import { Icon } from "../../lib/ui/icons";
import { move_by_arrow } from "./arrow_keys";
import { id_at } from "./ListView";
import { anchor_of, click_keys, menu_at_pointer, open_item, type ItemHandlers } from "./item_props";
import { grid_layout, rows_in_band } from "./grid_layout";
import { BlockedPill, FileThumb } from "./thumbs";
import { shown_name } from "../../lib/ui/item_name";
import { use_in_sight } from "./viewport";

export interface GridViewProps extends ItemHandlers {
  folders: DriveFolder[];
  files: DriveFile[];
  selection: ReadonlySet<string>;
  checkboxes: boolean;
  trash: boolean;
}

// A few rows above and below the band in sight, so a scroll step finds them built.
const OVERSCAN_ROWS = 3;

function entries_of(folders: DriveFolder[], files: DriveFile[], row: { group: "folder" | "file"; from: number; to: number }): ViewItem[] {
  return row.group === "folder"
    ? folders.slice(row.from, row.to).map((item) => ({ kind: "folder", item }))
    : files.slice(row.from, row.to).map((item) => ({ kind: "file", item }));
}

// Only the rows in sight are in the document (see grid_layout), like the list's rows.
export function GridView(props: GridViewProps) {
  const { folders, files } = props;
  const total = folders.length + files.length;
  const body = useRef<HTMLDivElement>(null);
  const sight = use_in_sight(body, total);
  const layout = useMemo(() => grid_layout(folders.length, files.length, sight.width), [folders.length, files.length, sight.width]);
  const { start, end } = rows_in_band(layout.rows, sight.top, sight.bottom, OVERSCAN_ROWS);
  const columns = `repeat(${layout.columns}, minmax(0, 1fr))`;
  return (
    <div
      ref={body}
      className="fgrid"
      role="list"
      aria-label="Items"
      style={{ height: layout.height }}
      onKeyDown={(event) => move_by_arrow(event, layout.columns, (pos) => id_at(folders, files, pos), props.onClickItem)}
    >
      {layout.rows.slice(start, end).map((row) =>
        row.kind === "heading" ? (
          <div key={`h-${row.label}`} className="grid-heading" style={{ top: row.top }}>
            {row.label}
          </div>
        ) : (
          <div key={`${row.group}-${row.from}`} className="grid-row" style={{ top: row.top, gridTemplateColumns: columns }}>
            {entries_of(folders, files, row).map((entry, i) => (
              <Tile
                key={entry.item.id}
                entry={entry}
                position={(row.group === "folder" ? 0 : folders.length) + row.from + i + 1}
                total={total}
                {...props}
              />
            ))}
          </div>
        ),
      )}
    </div>
  );
}

function Tile({ entry, position, total, ...props }: GridViewProps & { entry: ViewItem; position: number; total: number }) {
  const { item } = entry;
  const selected = props.selection.has(item.id);
  const open = (): void => open_item(entry, props.trash, props);
  return (
    <div
      className={selected ? "ftile selected" : "ftile"}
      role="listitem"
      aria-label={shown_name(item.name)}
      aria-selected={selected}
      aria-posinset={position}
      aria-setsize={total}
      data-pos={position - 1}
      tabIndex={-1}
      onClick={(event) => props.onClickItem(item.id, click_keys(event))}
      onDoubleClick={open}
      onContextMenu={menu_at_pointer(entry, props)}
    >
      {props.checkboxes && (
        <input
          type="checkbox"
          className={selected ? "tile-check checked" : "tile-check"}
          aria-label={`Select ${shown_name(item.name)}`}
          checked={selected}
          onClick={(event) => event.stopPropagation()}
          onChange={() => props.onToggle(item.id)}
        />
      )}
      <button
        className="tile-more"
        title="More"
        aria-label={`More actions for ${shown_name(item.name)}`}
        onClick={(event) => {
          event.stopPropagation();
          props.onMenu(entry, anchor_of(event));
        }}
      >
        <Icon name="more" size={15} />
      </button>
      {entry.kind === "folder" ? <Icon name="folder" size={40} /> : <FileThumb f={entry.item} />}
      {props.trash ? (
        <span className="tile-name" title={shown_name(item.name)}>
          {shown_name(item.name)}
        </span>
      ) : (
        <button
          className="tile-name"
          title={shown_name(item.name)}
          onClick={(event) => {
            event.stopPropagation();
            open();
          }}
        >
          {shown_name(item.name)}
        </button>
      )}
      <span className="tile-sub">
        {entry.kind === "folder" ? (item.size !== undefined && item.size !== null ? format_bytes(item.size) : "Folder") : format_bytes(item.size ?? 0)}
        {entry.kind === "file" && <BlockedPill f={entry.item} />}
      </span>
    </div>
  );
}
