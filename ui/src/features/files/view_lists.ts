// Which of AppShell's lists a route shows, and what the selection means on them.
import type { DriveFile, DriveFolder, FolderListing } from "../../lib/api/records";
import { shown_name } from "../../lib/ui/item_name";

// The routes whose table bar offers the type and date filters. Elsewhere the filters do not
// apply: a filter nobody can see would hide items that "Empty trash" still deletes.
export const FILTER_ROUTES: readonly string[] = ["files", "recent", "starred"];

export interface RouteLists {
  route: string;
  browse: FolderListing | null;
  files: DriveFile[];
  folders: DriveFolder[];
}

export function route_lists({ route, browse, files, folders }: RouteLists): { folders: DriveFolder[]; files: DriveFile[] } {
  if (route === "files") return { folders: browse?.folders ?? [], files: browse?.files ?? [] };
  if (route === "shared" || route === "trash") return { folders, files };
  return { folders: [], files };
}

export interface RailInput {
  route: string;
  searching: boolean;
  files: DriveFile[];
  folders: DriveFolder[];
  breadcrumb: readonly DriveFolder[];
  // Every folder the account's lists have shown this session, by id: a search result's folder,
  // and the folders above it, are named by them.
  knownFolders: ReadonlyMap<string, DriveFolder>;
  pinnedIds: ReadonlySet<string>;
  syncedIds: ReadonlySet<string>;
}

export interface RailFigures {
  file: DriveFile | null;
  folder: DriveFolder | null;
  count: number;
  bytes: number;
  locationPath: string | null;
  pinned: boolean;
  // The one file is in the sync folder on this computer.
  synced: boolean;
  // In the Trash an item can only be restored or deleted for good, and shows when it was deleted.
  trash: boolean;
}

// The DetailsRail's figures from the selected shown files and folders.
export function rail_figures(input: RailInput): RailFigures {
  const { route, files, folders, pinnedIds, syncedIds } = input;
  const file = files.length === 1 && folders.length === 0 ? files[0]! : null;
  const folder = folders.length === 1 && files.length === 0 ? folders[0]! : null;
  const bytes = files.reduce((sum, f) => sum + (f.size ?? 0), 0) + folders.reduce((sum, f) => sum + (f.size ?? 0), 0);
  return {
    file,
    folder,
    count: files.length + folders.length,
    bytes,
    locationPath: route === "files" ? location_path(input, file, folder) : null,
    pinned: files.length === 1 && pinnedIds.has(files[0]!.id),
    synced: files.length === 1 && syncedIds.has(files[0]!.id),
    trash: route === "trash",
  };
}

const path_to = (crumbs: readonly DriveFolder[]): string => ["My files", ...crumbs.map((folder) => shown_name(folder.name))].join(" / ");

// The deepest a folder chain is followed: a cycle in what the service said ends here.
const CHAIN_MAX = 256;

// Where the item is. A search finds items anywhere in the drive, so there the place is the item's
// own folder, never the one the search was typed in, named from the breadcrumb and the folders
// seen so far; when the top of the chain is not known, the known part is shown after "…".
function location_path({ searching, breadcrumb, knownFolders }: RailInput, file: DriveFile | null, folder: DriveFolder | null): string | null {
  if (!searching) return path_to(breadcrumb);
  const parent = file ? file.folderId : folder?.parentId;
  if (parent === undefined) return null;
  const chain: DriveFolder[] = [];
  for (let id: string | null | undefined = parent; chain.length <= CHAIN_MAX; ) {
    if (id === null) return path_to(chain);
    const depth = breadcrumb.findIndex((crumb) => crumb.id === id);
    if (depth >= 0) return path_to([...breadcrumb.slice(0, depth + 1), ...chain]);
    const known: DriveFolder | undefined = id === undefined ? undefined : knownFolders.get(id);
    if (known === undefined) break;
    chain.unshift(known);
    id = known.parentId;
  }
  return chain.length === 0 ? null : ["…", ...chain.map((known) => shown_name(known.name))].join(" / ");
}

// The Trash note's figures: every shown item counts, only files add to the size.
export function trash_note(files: DriveFile[], folders: DriveFolder[]): { count: number; bytes: number } {
  return { count: files.length + folders.length, bytes: files.reduce((sum, f) => sum + (f.size ?? 0), 0) };
}
