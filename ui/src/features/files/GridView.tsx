import type { ViewItem } from "../../lib/api/items";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { format_bytes } from "../../lib/ui/format";
import { Icon } from "../../lib/ui/icons";
import { anchor_of, click_keys, menu_at_pointer, open_item, type ItemHandlers } from "./item_props";
import { BlockedPill, FileThumb } from "./thumbs";
import { shown_name } from "../../lib/ui/item_name";

export interface GridViewProps extends ItemHandlers {
  folders: DriveFolder[];
  files: DriveFile[];
  selection: ReadonlySet<string>;
  checkboxes: boolean;
  trash: boolean;
  // Nothing is selected, so the details rail is not there: its width is kept free (on windows wide
  // enough for it), or the first click's rail would reflow the tiles under the second click.
  railRoom?: boolean;
}

export function GridView(props: GridViewProps) {
  const { folders, files } = props;
  const both = folders.length > 0 && files.length > 0;
  return (
    <div className={props.railRoom ? "fgrid rail-room" : "fgrid"} role="list" aria-label="Items">
      {both && <div className="grid-heading">Folders</div>}
      {folders.map((item) => (
        <Tile key={item.id} entry={{ kind: "folder", item }} {...props} />
      ))}
      {both && <div className="grid-heading">Files</div>}
      {files.map((item) => (
        <Tile key={item.id} entry={{ kind: "file", item }} {...props} />
      ))}
    </div>
  );
}

function Tile({ entry, ...props }: GridViewProps & { entry: ViewItem }) {
  const { item } = entry;
  const selected = props.selection.has(item.id);
  const open = (): void => open_item(entry, props.trash, props);
  return (
    <div
      className={selected ? "ftile selected" : "ftile"}
      role="listitem"
      aria-label={shown_name(item.name)}
      aria-selected={selected}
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
