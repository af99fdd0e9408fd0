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
