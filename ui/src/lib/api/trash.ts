import { DELETE, POST, call } from "./call";
import { expect_ok_or_fixed_error as K, read_json_or_error as R } from "./readers";
import type { TrashListing } from "./records";
import { api_path } from "./request_forms";
import { well_formed_trash } from "./well_formed";

export async function list_trash(): Promise<TrashListing> {
  return well_formed_trash(await call(api_path(["storage", "trash"]), undefined, R<TrashListing | null>, "Could not load trash."));
}

export function trash_file(id: string): Promise<void> {
  return call(api_path(["storage", "files", id]), DELETE, K, "Could not delete.");
}

export function trash_folder(id: string): Promise<void> {
  return call(api_path(["storage", "folders", id]), DELETE, K, "Could not delete folder.");
}

export function restore_file(id: string): Promise<void> {
  return call(api_path(["storage", "files", id, "restore"]), POST, K, "Could not restore.");
}

export function restore_folder(id: string): Promise<void> {
  return call(api_path(["storage", "folders", id, "restore"]), POST, K, "Could not restore folder.");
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
