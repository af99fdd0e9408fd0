import type { ReactNode } from "react";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { format_bytes, format_date, format_date_time } from "../../lib/ui/format";
import { kind_label } from "./kinds";
import { FileThumb } from "./thumbs";
import type { RailFigures } from "./view_lists";
import { shown_name } from "../../lib/ui/item_name";

export interface DetailsRailProps extends RailFigures {
  onOpen: () => void;
  onShare: () => void;
  onDownload: () => void;
  onTogglePin: () => void;
  onRestore: () => void;
  onDeleteForever: () => void;
  onClear: () => void;
}

function Head({ title, onClear }: { title: string; onClear: () => void }) {
  return (
    <div className="rail-head">
      <span className="rail-title">{title}</span>
      <button className="rail-close" title="Clear selection" aria-label="Clear selection" onClick={onClear}>
        ✕
      </button>
    </div>
  );
}

function Pairs({ rows }: { rows: [string, ReactNode][] }) {
  return (
    <dl className="rail-pairs">
      {rows.map(([label, value]) => (
        <div key={label} className="rail-pair">
          <dt>{label}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

// What an item in the Trash offers: the row menu's two actions, nothing that needs the item live.
function TrashActions({ onRestore, onDeleteForever }: DetailsRailProps) {
  return (
    <div className="rail-actions">
      <button onClick={onRestore}>Restore</button>
      <button className="danger" onClick={onDeleteForever}>
        Delete forever
      </button>
    </div>
  );
}

function deleted_row(item: DriveFile | DriveFolder): [string, ReactNode][] {
  return item.updatedAt ? [["Deleted", format_date_time(item.updatedAt)]] : [];
}

export function DetailsRail(props: DetailsRailProps) {
  const { file, folder, count, bytes, locationPath, pinned, synced, trash, onOpen, onShare, onDownload, onTogglePin, onClear } = props;
  let content: ReactNode = null;
  if (count > 1) {
    content = (
      <>
        <Head title="Selection" onClear={onClear} />
        <div className="rail-count">{count} items</div>
        {bytes > 0 && <div className="rail-bytes">{format_bytes(bytes)}</div>}
        <p className="rail-note">Use the bar above the list to move, download or delete them together.</p>
      </>
    );
  } else if (folder) {
    const rows: [string, ReactNode][] = [
      ["Kind", "Folder"],
      ["Size", folder.size !== undefined && folder.size !== null ? format_bytes(folder.size) : "—"],
    ];
    if (locationPath !== null) rows.push(["In", locationPath]);
    rows.push(["Added", format_date(folder.createdAt)]);
    if (trash) rows.push(...deleted_row(folder));
    content = (
      <>
        <Head title="Folder" onClear={onClear} />
        <div className="rail-name">{shown_name(folder.name)}</div>
        <Pairs rows={rows} />
        {trash ? (
          <TrashActions {...props} />
        ) : (
          <div className="rail-actions">
            <button onClick={onOpen}>Open</button>
            <button onClick={onShare}>Share a link</button>
          </div>
        )}
      </>
    );
  } else if (file) {
    const rows: [string, ReactNode][] = [
      ["Kind", kind_label(file)],
      ["Size", format_bytes(file.size ?? 0)],
    ];
    if (locationPath !== null) rows.push(["In", locationPath]);
    rows.push(["Added", format_date(file.createdAt)]);
    if (trash) rows.push(...deleted_row(file));
    else rows.push(["Availability", pinned ? "Kept offline" : synced ? "On this computer" : "On demand"], ["Shared", file.shared ? "Yes, via a link" : "No"]);
    if (file.starred) rows.push(["Starred", "Yes"]);
    if (file.scanStatus === "infected") rows.push(["Scan", "Blocked: malware found"]);
    content = (
      <>
        <Head title="Details" onClear={onClear} />
        <div className="rail-picture">
          <FileThumb f={file} />
        </div>
        <div className="rail-name">{shown_name(file.name)}</div>
        <div className="rail-mime">{file.mimeType || "Unknown type"}</div>
        <Pairs rows={rows} />
        {trash ? (
          <TrashActions {...props} />
        ) : (
          <div className="rail-actions">
            <button onClick={onOpen}>Open</button>
            <button onClick={onShare}>{file.shared ? "Manage link" : "Share a link"}</button>
            <button onClick={onDownload}>Download</button>
            <button onClick={onTogglePin}>{pinned ? "Make on demand" : "Keep offline"}</button>
          </div>
        )}
      </>
    );
  }
  return (
    <aside className="rail" aria-label="Details">
      {content}
    </aside>
  );
}
