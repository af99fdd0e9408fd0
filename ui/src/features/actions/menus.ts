// The item menus and row buttons, composed from the route and the item; the handlers are the
// actions'.
import type { ViewItem } from "../../lib/api/items";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import type { MenuItem, RowButton } from "../../lib/ui/menu";
import { is_archive, is_pdf } from "./names";
import { shown_name } from "../../lib/ui/item_name";

export interface MenuContext {
  route: string;
  pinned: boolean;
  driveAvailable: boolean;
}

export interface ItemOps {
  preview: (file: DriveFile) => void;
  download_file: (file: DriveFile) => void;
  share: (item: ViewItem) => void;
  send_for_signature: (file: DriveFile) => void;
  star: (file: DriveFile) => void;
  toggle_pin: (file: DriveFile) => void;
  move: (item: ViewItem) => void;
  rename: (item: ViewItem) => void;
  copy: (file: DriveFile) => void;
  extract: (file: DriveFile) => void;
  versions: (file: DriveFile) => void;
  trash: (item: ViewItem) => void;
  open_folder: (folder: DriveFolder) => void;
  people: (folder: DriveFolder) => void;
  request_files: (folder: DriveFolder) => void;
  download_folder: (folder: DriveFolder) => void;
  hide_from_memories: (folder: DriveFolder) => void;
  restore: (item: ViewItem) => void;
  delete_forever: (item: ViewItem) => void;
}

export function item_menu(target: ViewItem, ctx: MenuContext, ops: ItemOps): MenuItem[] {
  if (ctx.route === "trash") {
    return [
      { label: "Restore", onClick: () => ops.restore(target) },
      { label: "Delete forever", danger: true, onClick: () => ops.delete_forever(target) },
    ];
  }
  const share_label = target.item.shared ? "Manage sharing" : "Share";
  if (target.kind === "folder") {
    const folder = target.item;
    return [
      { label: "Open", onClick: () => ops.open_folder(folder) },
      { label: "People with access", onClick: () => ops.people(folder) },
      { label: share_label, onClick: () => ops.share(target) },
      { label: "Request files…", onClick: () => ops.request_files(folder) },
      { label: "Download", onClick: () => ops.download_folder(folder) },
      { label: "Hide from Memories", onClick: () => ops.hide_from_memories(folder) },
      { label: "Move to…", onClick: () => ops.move(target) },
      { label: "Rename", onClick: () => ops.rename(target) },
      { label: "Move to Trash", danger: true, onClick: () => ops.trash(target) },
    ];
  }
  const file = target.item;
  const items: (MenuItem | false)[] = [
    { label: "Preview", onClick: () => ops.preview(file) },
    { label: "Download", onClick: () => ops.download_file(file) },
    { label: share_label, onClick: () => ops.share(target) },
    is_pdf(file) && { label: "Send for signature…", onClick: () => ops.send_for_signature(file) },
    { label: file.starred ? "Unstar" : "Star", onClick: () => ops.star(file) },
    ctx.driveAvailable && { label: ctx.pinned ? "Make on-demand" : "Keep offline", onClick: () => ops.toggle_pin(file) },
    { label: "Move to…", onClick: () => ops.move(target) },
    { label: "Rename", onClick: () => ops.rename(target) },
    { label: "Make a copy", onClick: () => ops.copy(file) },
    is_archive(file) && { label: "Extract here", onClick: () => ops.extract(file) },
    { label: "Version history…", onClick: () => ops.versions(file) },
    { label: "Move to Trash", danger: true, onClick: () => ops.trash(target) },
  ];
  return items.filter((item): item is MenuItem => item !== false);
}

export function row_buttons(target: ViewItem, route: string, ops: ItemOps, open_menu: (item: ViewItem, at: { x: number; y: number }) => void): RowButton[] {
  if (route === "trash") {
    return [
      { label: "Restore", icon: "restore", onClick: () => ops.restore(target) },
      { label: "Delete forever", icon: "bin", danger: true, onClick: () => ops.delete_forever(target) },
    ];
  }
  const shared = target.item.shared;
  const share: RowButton = { label: shared ? "Shared: manage link" : "Share", icon: "link", highlighted: shared, onClick: () => ops.share(target) };
  const more: RowButton = { label: "More", icon: "more", ariaLabel: `More actions for ${shown_name(target.item.name)}`, onClick: (at) => open_menu(target, at) };
  if (target.kind === "folder") return [share, more];
  const file = target.item;
  return [{ label: "Download", icon: "download", onClick: () => ops.download_file(file) }, share, more];
}
