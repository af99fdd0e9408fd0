import type { DriveFile, DriveFolder, FolderListing, IncomingShare } from "../lib/api/records";
import { ROUTE_TITLES, type RouteKey } from "./routes";

const FILE_VIEWS: readonly RouteKey[] = ["files", "recent", "starred", "shared", "shared-with-me", "trash"];

export interface ListAreaProps {
  route: RouteKey;
  signedIn: boolean;
  spinner: boolean;
  browse: FolderListing | null;
  files: DriveFile[];
  folders: DriveFolder[];
  sharedWithMe: IncomingShare[];
}

// What the file views will draw, reduced to names until the views themselves land; the other
// routes hold their screen's place.
function shown_names({ route, browse, files, folders, sharedWithMe }: ListAreaProps): { folders: string[]; files: string[] } {
  if (route === "files") return { folders: (browse?.folders ?? []).map((f) => f.name), files: (browse?.files ?? []).map((f) => f.name) };
  if (route === "shared-with-me") return { folders: sharedWithMe.map((share) => share.name), files: [] };
  const with_folders = route === "shared" || route === "trash";
  return { folders: with_folders ? folders.map((f) => f.name) : [], files: files.map((f) => f.name) };
}

export function ListArea(props: ListAreaProps) {
  const { route, signedIn, spinner } = props;
  const file_view = FILE_VIEWS.includes(route);
  let content;
  if (file_view && !signedIn) content = <div className="empty">Sign in to see your Lumenhold Drive.</div>;
  else if (spinner) content = <div className="loading">Loading…</div>;
  else if (!file_view) content = <div className="placeholder">{ROUTE_TITLES[route]}</div>;
  else {
    const names = shown_names(props);
    content = (
      <ul className="plain-list" aria-label={ROUTE_TITLES[route]}>
        {names.folders.map((name, index) => (
          <li key={`d${index}`} className="folder">
            {name}
          </li>
        ))}
        {names.files.map((name, index) => (
          <li key={`f${index}`} className="file">
            {name}
          </li>
        ))}
      </ul>
    );
  }
  return <div className="listwrap">{content}</div>;
}
