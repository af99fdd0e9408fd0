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

export function use_navigation(): Navigation {
  const [route, setRoute] = useState<RouteKey>("files");
  const [breadcrumb, setBreadcrumb] = useState<DriveFolder[]>([]);
  const [query, setQuery] = useState("");
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [anchor, setAnchor] = useState<string | null>(null);
  const folderId = breadcrumb.length > 0 ? breadcrumb[breadcrumb.length - 1]!.id : null;

  // Emptied in the same render that sees a new key, so no effect or view ever sees a selection
  // of the previous place.
  const key = selection_key(route, folderId, query);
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
      if (next === "files") setBreadcrumb([]);
    },
    open_folder: (folder) => {
      setRoute("files");
      setBreadcrumb((crumbs) => [...crumbs, folder]);
    },
    open_share: (share) => {
      setRoute("files");
      setBreadcrumb([{ id: share.folderId, name: share.name, shared: false, createdAt: share.sharedAt }]);
    },
    cut_breadcrumb: (length) => setBreadcrumb((crumbs) => crumbs.slice(0, length)),
    set_query: setQuery,
    set_selection: setSelection,
    set_anchor: setAnchor,
  };
}
