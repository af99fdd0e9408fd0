// The routes of the window, their titles and the side navigation's groups.
import type { IconName } from "../lib/ui/icons";
import { shown_name } from "../lib/ui/item_name";

export const ROUTE_TITLES = {
  files: "My files",
  recent: "Recent",
  starred: "Starred",
  photos: "Photos",
  memories: "Memories",
  shared: "Shared",
  "shared-with-me": "Shared with me",
  trash: "Trash",
  signatures: "Signatures",
  "file-requests": "File requests",
  backups: "Backups",
  sync: "Sync",
} as const;

export type RouteKey = keyof typeof ROUTE_TITLES;

export interface NavGroup {
  heading: string;
  entries: { route: RouteKey; icon: IconName }[];
}

export const NAV_GROUPS: NavGroup[] = [
  {
    heading: "Files",
    entries: [
      { route: "files", icon: "folder" },
      { route: "recent", icon: "clock" },
      { route: "starred", icon: "star" },
      { route: "photos", icon: "photos" },
      { route: "memories", icon: "picture" },
      { route: "shared", icon: "link" },
      { route: "shared-with-me", icon: "people" },
      { route: "trash", icon: "bin" },
    ],
  },
  {
    heading: "Send & collect",
    entries: [
      { route: "signatures", icon: "pencil" },
      { route: "file-requests", icon: "upload" },
    ],
  },
  {
    heading: "Backup & sync",
    entries: [
      { route: "backups", icon: "upload" },
      { route: "sync", icon: "refresh" },
    ],
  },
];

// The search box shows on these routes; only My files applies the query to what it lists.
export const SEARCH_ROUTES: readonly RouteKey[] = ["files", "recent", "starred"];

export function selection_key(route: RouteKey, folder_id: string | null, query: string): string {
  return [route, folder_id ?? "", query].join("\0");
}

export type CrumbForm =
  | { form: "search"; current: string; back: string }
  | { form: "folders"; names: string[] }
  | { form: "title"; title: string };

// The breadcrumb area's three forms: search results, the folder path of My files, a route title.
export function crumb_form(route: RouteKey, query: string, breadcrumb_names: string[]): CrumbForm {
  const trimmed = query.trim();
  if (route === "files" && trimmed !== "") {
    const last = shown_name(breadcrumb_names[breadcrumb_names.length - 1] ?? "My files");
    return { form: "search", current: `Results for “${trimmed}”`, back: `Back to ${last}` };
  }
  if (route === "files") return { form: "folders", names: breadcrumb_names };
  return { form: "title", title: ROUTE_TITLES[route] };
}
