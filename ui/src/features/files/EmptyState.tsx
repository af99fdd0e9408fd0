import { Icon, type IconName } from "../../lib/ui/icons";

const EMPTY: Record<string, { icon: IconName; title: string; sub?: string }> = {
  files: { icon: "folder", title: "This folder is empty", sub: "Drag files here, or use Upload." },
  recent: { icon: "clock", title: "Nothing opened yet", sub: "Files you open show up here." },
  starred: { icon: "star", title: "No starred files", sub: "Star a file to keep it handy." },
  shared: {
    icon: "link",
    title: "Nothing shared yet",
    sub: "Files you share with a link, and folders you share with people, collect here.",
  },
  "shared-with-me": { icon: "people", title: "Nothing shared with you", sub: "Folders others share with you show up here." },
  trash: { icon: "bin", title: "Trash is empty", sub: "Files you delete land here first, so you can restore them." },
};

export function EmptyState({ route }: { route: string }) {
  const shown = EMPTY[route] ?? { icon: "folder" as const, title: "Nothing here yet" };
  return (
    <div className="empty-state">
      <div className="empty-icon">
        <Icon name={shown.icon} size={28} />
      </div>
      <div className="empty-title">{shown.title}</div>
      {shown.sub && <div className="empty-sub">{shown.sub}</div>}
    </div>
  );
}

// A search that found nothing says so: "This folder is empty" would read as a statement about
// the folder.
export function NoResults() {
  return (
    <div className="empty-state">
      <div className="empty-icon">
        <Icon name="search" size={28} />
      </div>
      <div className="empty-title">No results</div>
    </div>
  );
}
