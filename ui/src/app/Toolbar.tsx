import { FolderCrumbs } from "../features/files/FolderCrumbs";
import { Icon } from "../lib/ui/icons";
import { SEARCH_ROUTES, crumb_form, type RouteKey } from "./routes";

export interface ToolbarProps {
  route: RouteKey;
  signedIn: boolean;
  query: string;
  crumbNames: string[];
  onCutBreadcrumb: (length: number) => void;
  onQuery: (query: string) => void;
  onMemoriesSettings: () => void;
  // New folder and Scan add to the folder on screen: not while its listing is not shown.
  canAdd: boolean;
  onNewFolder: () => void;
  onScan: () => void;
  onImport: () => void;
}

function Crumbs({ route, query, crumbNames, onCutBreadcrumb, onQuery }: ToolbarProps) {
  const shown = crumb_form(route, query, crumbNames);
  if (shown.form === "search") {
    return (
      <div className="crumbs">
        <span className="crumb current">{shown.current}</span>
        <button className="btn ghost small crumb-back" title={shown.back} onClick={() => onQuery("")}>
          {shown.back}
        </button>
      </div>
    );
  }
  if (shown.form === "title") {
    return (
      <div className="crumbs">
        <span className="crumb current">{shown.title}</span>
      </div>
    );
  }
  return <FolderCrumbs names={shown.names} onCut={onCutBreadcrumb} />;
}

export function Toolbar(props: ToolbarProps) {
  const { route, signedIn, query, onQuery, onMemoriesSettings, onNewFolder, onScan, onImport } = props;
  const searching = route === "files" && query.trim() !== "";
  return (
    <div className="toolbar">
      <Crumbs {...props} />
      {signedIn && route === "memories" && (
        <button className="btn ghost" title="Memories settings" onClick={onMemoriesSettings}>
          <Icon name="settings" /> <span className="btn-text">Memories settings</span>
        </button>
      )}
      {signedIn && route === "files" && !searching && (
        <>
          <button className="btn" onClick={onNewFolder} title="New folder" disabled={!props.canAdd}>
            <Icon name="folder-plus" /> <span className="btn-text">New folder</span>
          </button>
          <button className="btn" onClick={onScan} title="Scan a document from a connected scanner" disabled={!props.canAdd}>
            <Icon name="scan" /> <span className="btn-text">Scan</span>
          </button>
          <button className="btn" onClick={onImport} title="Import from OneDrive, Google Drive or Dropbox. Opens your browser.">
            <Icon name="cloud-upload" /> <span className="btn-text">Import ↗</span>
          </button>
        </>
      )}
      <span className="spacer" />
      {signedIn && SEARCH_ROUTES.includes(route) && (
        <div className="searchbox">
          <Icon name="search" size={16} />
          <input
            type="search"
            aria-label="Search"
            placeholder="Search your Lumenhold Drive"
            value={query}
            onChange={(event) => onQuery(event.target.value)}
          />
          {query !== "" && (
            <button className="search-clear" title="Clear" aria-label="Clear" onClick={() => onQuery("")}>
              ×
            </button>
          )}
        </div>
      )}
    </div>
  );
}
