// What one list load reads for a route, as a patch of the lists it replaces.
import { browse, list_recent, list_shared, list_shared_folders, list_shared_with_me, list_starred, search } from "../../lib/api/files";
import type { DriveFile, DriveFolder, FolderListing, IncomingShare } from "../../lib/api/records";
import { list_trash } from "../../lib/api/trash";

export interface ListPatch {
  browse?: FolderListing;
  files?: DriveFile[];
  folders?: DriveFolder[];
  sharedWithMe?: IncomingShare[];
}

export async function read_route_lists(route: string, folder_id: string | null, query: string): Promise<ListPatch> {
  switch (route) {
    case "files": {
      const trimmed = query.trim();
      return { browse: trimmed === "" ? await browse(folder_id) : await search(trimmed) };
    }
    case "recent":
      return { files: await list_recent() };
    case "starred":
      return { files: await list_starred() };
    case "shared": {
      const [files, folders] = await Promise.all([list_shared(), list_shared_folders().catch(() => [])]);
      return { files, folders };
    }
    case "shared-with-me":
      return { sharedWithMe: await list_shared_with_me() };
    case "trash": {
      const trash = await list_trash();
      return { files: trash.files ?? [], folders: trash.folders ?? [] };
    }
    default:
      return {};
  }
}

// Which listing a route shows. Lists stored under another key belong to another folder, route or
// search and are not shown, so nothing can select or act on them under this breadcrumb.
export function listing_key(route: string, folder_id: string | null, query: string): string {
  return route === "files" ? ["files", folder_id ?? "", query.trim()].join("\0") : route;
}

// The key each of the stored lists was read for; null while it holds nothing read.
export interface ListedKeys {
  browse: string | null;
  files: string | null;
  sharedWithMe: string | null;
  // The folder of the last listing of a folder (not a search): what New folder and uploads may
  // add to, since the user has seen it. Undefined until one arrives.
  folder: string | null | undefined;
}

export const NOTHING_LISTED: ListedKeys = { browse: null, files: null, sharedWithMe: null, folder: undefined };

export function listed_after(keys: ListedKeys, key: string, patch: ListPatch, browsed_folder: string | null | undefined): ListedKeys {
  return {
    browse: patch.browse ? key : keys.browse,
    files: patch.files ? key : keys.files,
    sharedWithMe: patch.sharedWithMe ? key : keys.sharedWithMe,
    folder: browsed_folder === undefined ? keys.folder : browsed_folder,
  };
}

// Whether the route's own lists are the ones stored; routes that list nothing here always are.
export function route_is_listed(keys: ListedKeys, route: string, key: string): boolean {
  switch (route) {
    case "files":
      return keys.browse === key;
    case "recent":
    case "starred":
    case "shared":
    case "trash":
      return keys.files === key;
    case "shared-with-me":
      return keys.sharedWithMe === key;
    default:
      return true;
  }
}
