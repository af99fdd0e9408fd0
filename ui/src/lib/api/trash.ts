import { DELETE, POST, call } from "./call";
import { expect_ok_or_fixed_error as K, read_listing_or_error as R_list, read_unread_or_fixed_error as F_unread } from "./readers";
import type { TrashListing } from "./records";
import { api_path } from "./request_forms";
import { well_formed_trash } from "./well_formed";

export async function list_trash(): Promise<TrashListing> {
  return well_formed_trash(await call(api_path(["storage", "trash"]), undefined, R_list<TrashListing | null>, "Could not load trash."));
}

export function trash_file(id: string): Promise<void> {
  return call(api_path(["storage", "files", id]), DELETE, K, "Could not delete.");
}

export function trash_folder(id: string): Promise<void> {
  return call(api_path(["storage", "folders", id]), DELETE, K, "Could not delete folder.");
}

// The id of the folder a restored item went back to: null for the top of the Drive, undefined when
// the reply does not say (the service puts an item whose folder is gone back at the top).
function restored_into(reply: unknown): string | null | undefined {
  const record = reply !== null && typeof reply === "object" ? (reply as { folderId?: unknown; parentId?: unknown }) : {};
  const place = "folderId" in record ? record.folderId : record.parentId;
  return typeof place === "string" || place === null ? place : undefined;
}

export async function restore_file(id: string): Promise<string | null | undefined> {
  return restored_into(await call(api_path(["storage", "files", id, "restore"]), POST, F_unread, "Could not restore."));
}

export async function restore_folder(id: string): Promise<string | null | undefined> {
  return restored_into(await call(api_path(["storage", "folders", id, "restore"]), POST, F_unread, "Could not restore folder."));
}

export function delete_file_permanently(id: string): Promise<void> {
  return call(api_path(["storage", "files", id, "permanent"]), DELETE, K, "Could not delete this file.");
}

export function delete_folder_permanently(id: string): Promise<void> {
  return call(api_path(["storage", "folders", id, "permanent"]), DELETE, K, "Could not delete this folder.");
}

export function empty_trash(): Promise<void> {
  return call(api_path(["storage", "trash", "empty"]), POST, K, "Could not empty the Trash.");
}
