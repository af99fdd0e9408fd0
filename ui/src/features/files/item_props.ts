// What a view hands back to AppShell when the user works with an item.
import type { MouseEvent } from "react";
import type { ViewItem } from "../../lib/api/items";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import type { RowButton } from "../../lib/ui/menu";
import { menu_anchor } from "./menu_position";
import type { ClickKeys } from "./selection";

export interface ItemHandlers {
  onClickItem: (id: string, keys: ClickKeys) => void;
  onToggle: (id: string) => void;
  onOpenFolder: (folder: DriveFolder) => void;
  onPreview: (file: DriveFile) => void;
  onMenu: (item: ViewItem, at: { x: number; y: number }) => void;
  rowButtons: (item: ViewItem) => RowButton[];
}

export function click_keys(event: MouseEvent): ClickKeys {
  return { ctrl: event.ctrlKey || event.metaKey, shift: event.shiftKey };
}

// Where a menu opened by this click belongs: the pointer, or the button when pressed by key.
export function anchor_of(event: MouseEvent<HTMLElement>): { x: number; y: number } {
  return menu_anchor(event.clientX, event.clientY, event.currentTarget.getBoundingClientRect());
}

// A double-click opens a folder or previews a file; in Trash it does nothing.
export function open_item(entry: ViewItem, trash: boolean, handlers: ItemHandlers): void {
  if (trash) return;
  if (entry.kind === "folder") handlers.onOpenFolder(entry.item);
  else handlers.onPreview(entry.item);
}

// A right-click opens the item's menu at the pointer instead of the web view's own menu.
export function menu_at_pointer(entry: ViewItem, handlers: ItemHandlers): (event: MouseEvent) => void {
  return (event) => {
    event.preventDefault();
    handlers.onMenu(entry, { x: event.clientX, y: event.clientY });
  };
}
