// What the list area shows on the six file routes, in order of precedence.
import "./files.css";
import type { DriveFile, DriveFolder, IncomingShare } from "../../lib/api/records";
import { EmptyState, NoResults } from "./EmptyState";
import { GridView } from "./GridView";
import type { ItemHandlers } from "./item_props";
import { ListView } from "./ListView";
import type { Listing } from "./use_file_list";
import { SharedWithMeList } from "./SharedWithMeList";
import type { SortDir, SortKey } from "./sort";
import { TrashBanner } from "./TrashBanner";

export const FILE_ROUTES: readonly string[] = ["files", "recent", "starred", "shared", "shared-with-me", "trash"];

export interface FileViewsProps extends ItemHandlers {
  route: string;
  signedIn: boolean;
  spinner: boolean;
  listing: Listing;
  searching: boolean;
  onRetry: () => void;
  folders: DriveFolder[];
  files: DriveFile[];
  sharedWithMe: IncomingShare[];
  grid: boolean;
  selection: ReadonlySet<string>;
  pinnedIds: ReadonlySet<string>;
  syncedIds: ReadonlySet<string>;
  sortKey: SortKey;
  sortDir: SortDir;
  allSelected: boolean;
  onSort: (key: SortKey) => void;
  onSelectAll: () => void;
  onOpenShare: (share: IncomingShare) => void;
  onEmptyTrash: () => void;
}

export function FileViews(props: FileViewsProps) {
  const { route, signedIn, spinner, folders, files } = props;
  if (!signedIn) return <div className="empty">Sign in to see your Lumenhold Drive.</div>;
  if (spinner) return <div className="loading">Loading…</div>;
  if (props.listing.state === "failed") {
    return (
      <div className="list-failed" role="alert">
        <div className="empty-title">{props.listing.text}</div>
        <button className="btn" onClick={props.onRetry}>
          Try again
        </button>
      </div>
    );
  }
  // Until this folder's rows arrive the area stays empty rather than show the last folder's
  // under the new breadcrumb; "Loading…" follows when the wait grows long.
  if (props.listing.state === "pending") return <div className="loading" aria-busy="true" />;
  if (route === "shared-with-me") {
    return props.sharedWithMe.length === 0 ? <EmptyState route={route} /> : <SharedWithMeList shares={props.sharedWithMe} onOpen={props.onOpenShare} />;
  }
  const trash = route === "trash";
  const banner = trash && <TrashBanner files={files} folders={folders} onEmptyTrash={props.onEmptyTrash} />;
  if (folders.length === 0 && files.length === 0) {
    return (
      <>
        {banner}
        {props.searching ? <NoResults /> : <EmptyState route={route} />}
      </>
    );
  }
  const checkboxes = route === "files";
  return (
    <div>
      {banner}
      {props.grid ? (
        <GridView {...props} checkboxes={checkboxes} trash={trash} />
      ) : (
        <ListView {...props} checkboxes={checkboxes} trash={trash} />
      )}
    </div>
  );
}
