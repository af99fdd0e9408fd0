// Where the user is: route, breadcrumb, query and the selection that belongs to them.
import { useState } from "react";
import type { DriveFolder, IncomingShare } from "../lib/api/records";
import { selection_key, type RouteKey } from "./routes";

export interface Navigation {
  route: RouteKey;
  breadcrumb: DriveFolder[];
  query: string;
  folderId: string | null;
  selection: Set<string>;
  anchor: string | null;
  set_route: (route: RouteKey) => void;
  // A Sidebar entry: My files also returns to the root, every other route keeps the breadcrumb.
  choose_route: (route: RouteKey) => void;
  open_folder: (folder: DriveFolder) => void;
  // A folder shared with the user opens as the whole breadcrumb: its real path is not theirs.
  open_share: (share: IncomingShare) => void;
  cut_breadcrumb: (length: number) => void;
  set_query: (query: string) => void;
  set_selection: (selection: Set<string>) => void;
  set_anchor: (anchor: string | null) => void;
}

// The place belongs to the account that went there: the same account signing in again returns to
// it, another starts at My files (the folder ids of one account mean nothing to another).
interface Place {
  owner: string | null;
  route: RouteKey;
  breadcrumb: DriveFolder[];
  query: string;
}

const START: Omit<Place, "owner"> = { route: "files", breadcrumb: [], query: "" };

// Switched in the same render that sees another account, so no load ever asks for the last
// account's folder. Signed out (no account) the place stays for whoever signs in next; the first
// account to sign in takes the place as it is. Meanwhile the window shows only the route: the
// folders and the search are the account's, and nobody is signed in to see them.
function place_for(place: Place, account: string | null): Place {
  if (account === null || account === place.owner) return place;
  return place.owner === null ? { ...place, owner: account } : { ...START, owner: account };
}

export function use_navigation(account: string | null): Navigation {
  const [stored, setPlace] = useState<Place>({ ...START, owner: account });
  const place = place_for(stored, account);
  if (place !== stored) setPlace(place);
  const { route } = place;
  const signed_out = account === null && place.owner !== null;
  const breadcrumb = signed_out ? START.breadcrumb : place.breadcrumb;
  const query = signed_out ? START.query : place.query;
  const setRoute = (next: RouteKey): void => setPlace((now) => ({ ...now, route: next }));
  const setBreadcrumb = (next: (crumbs: DriveFolder[]) => DriveFolder[]): void =>
    setPlace((now) => ({ ...now, breadcrumb: next(now.breadcrumb) }));
  const setQuery = (next: string): void => setPlace((now) => ({ ...now, query: next }));
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const folderId = breadcrumb.length > 0 ? breadcrumb[breadcrumb.length - 1]!.id : null;

  // Emptied in the same render that sees a new key, so no effect or view ever sees a selection
  // of the previous place, nor of the previous account at the same place.
  const key = `${place.owner ?? ""}\0${selection_key(route, folderId, query)}`;
  const [seen_key, setSeenKey] = useState(key);
  let shown_selection = selection;
  if (key !== seen_key) {
    setSeenKey(key);
    shown_selection = new Set();
    setSelection(shown_selection);
  }

  return {
    route,
    breadcrumb,
    query,
    folderId,
    selection: shown_selection,
    anchor,
    set_route: setRoute,
    choose_route: (next) => {
      setRoute(next);
      if (next === "files") setBreadcrumb(() => []);
    },
    open_folder: (folder) => {
      setRoute("files");
      setBreadcrumb((crumbs) => [...crumbs, folder]);
    },
    open_share: (share) => {
      setRoute("files");
      setBreadcrumb(() => [{ id: share.folderId, name: share.name, shared: false, createdAt: share.sharedAt }]);
    },
    cut_breadcrumb: (length) => setBreadcrumb((crumbs) => crumbs.slice(0, length)),
    set_query: setQuery,
    set_selection: setSelection,
    set_anchor: setAnchor,
  };
}
