import { call } from "./call";
import {
  expect_ok_or_fixed_error as K,
  read_json_or_error as R,
  read_json_or_fixed_error as F,
  read_listing_or_error as R_list,
  read_unread_or_error as R_unread,
} from "./readers";
import type { DriveFile, DriveFolder, FolderListing, IncomingShare, Usage } from "./records";
import { api_path, json_init, type ApiPath } from "./request_forms";
import { well_formed_items, well_formed_listing, well_formed_shares } from "./well_formed";

export function get_usage(): Promise<Usage> {
  return call(api_path(["storage", "usage"]), undefined, R<Usage>, "Could not load usage.");
}

export async function browse(folderId?: string | null): Promise<FolderListing> {
  return well_formed_listing(await call(api_path(["storage", "browse"], { folderId }), undefined, R_list<FolderListing | null>, "Could not browse."));
}

export async function search(q: string): Promise<FolderListing> {
  return well_formed_listing(await call(api_path(["storage", "search"], { q }), undefined, R_list<FolderListing | null>, "Search failed."));
}

async function files_of(path: ApiPath, fixed: string): Promise<DriveFile[]> {
  return well_formed_items<DriveFile>((await call(path, undefined, R_list<{ files?: unknown } | null>, fixed))?.files);
}

export function list_recent(): Promise<DriveFile[]> {
  return files_of(api_path(["storage", "recent"]), "Could not load recent.");
}

export function list_starred(): Promise<DriveFile[]> {
  return files_of(api_path(["storage", "starred"]), "Could not load starred.");
}

export function list_shared(): Promise<DriveFile[]> {
  return files_of(api_path(["storage", "shared"]), "Could not load shared.");
}

export async function list_shared_folders(): Promise<DriveFolder[]> {
  const reply = await call(api_path(["storage", "shared-folders"]), undefined, R_list<{ folders?: unknown } | null>, "Could not load shared folders.");
  return well_formed_items<DriveFolder>(reply?.folders);
}

export async function list_shared_with_me(): Promise<IncomingShare[]> {
  return well_formed_shares(await call(api_path(["storage", "shared-with-me"]), undefined, R_list<unknown>, "Could not load shared folders."));
}

export function create_folder(name: string, parentId?: string | null): Promise<unknown> {
  return call(api_path(["storage", "folders"]), json_init("POST", { name, parentId: parentId ?? undefined }), R_unread, "Could not create folder.");
}

export function rename_file(id: string, name: string): Promise<unknown> {
  return call(api_path(["storage", "files", id, "rename"]), json_init("PATCH", { name }), R_unread, "Could not rename.");
}

export function rename_folder(id: string, name: string): Promise<unknown> {
  return call(api_path(["storage", "folders", id, "rename"]), json_init("PATCH", { name }), R_unread, "Could not rename folder.");
}

export function move_file(id: string, folderId: string | null): Promise<unknown> {
  return call(api_path(["storage", "files", id, "move"]), json_init("PATCH", { folderId }), R_unread, "Could not move.");
}

export function move_folder(id: string, parentId: string | null): Promise<unknown> {
  return call(api_path(["storage", "folders", id, "move"]), json_init("PATCH", { parentId }), R_unread, "Could not move folder.");
}

export function set_starred(id: string, starred: boolean): Promise<unknown> {
  return call(api_path(["storage", "files", id, "star"]), json_init("PATCH", { starred }), R_unread, "Could not update star.");
}

export function get_download_url(id: string): Promise<{ url: string }> {
  return call(api_path(["storage", "files", id, "download-url"]), undefined, R<{ url: string }>, "Could not get download link.");
}

export function copy_file(id: string): Promise<void> {
  return call(api_path(["storage", "files", id, "copy"]), json_init("POST", {}), K, "Could not copy this file.");
}

export function extract_archive(id: string, folderId?: string | null): Promise<{ count: number }> {
  const body = folderId ? { folderId } : {};
  return call(api_path(["storage", "files", id, "extract"]), json_init("POST", body), F<{ count: number }>, "Could not extract this archive.");
}

export function compress_items(ids: string[], name: string, folderId?: string | null): Promise<void> {
  const init = json_init("POST", { ids, name, folderId: folderId ?? undefined });
  return call(api_path(["storage", "compress"]), init, K, "Could not compress the selection.");
}
