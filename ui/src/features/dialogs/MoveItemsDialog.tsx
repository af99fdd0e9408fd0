import "./dialogs.css";
import { Fragment, useEffect, useState } from "react";
import { browse } from "../../lib/api/files";
import type { DriveFolder } from "../../lib/api/records";
import { Icon } from "../../lib/ui/icons";
import { counted } from "../../lib/ui/plural";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { use_latest_read } from "../../lib/ui/use_latest_read";
import { shown_name } from "../../lib/ui/item_name";

export interface MoveItemsDialogProps {
  count: number;
  excludeFolderIds: string[];
  onClose: () => void;
  onPick: (folderId: string | null) => void;
}

export function MoveItemsDialog({ count, excludeFolderIds, onClose, onPick }: MoveItemsDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Move items", onClose });
  const [path, setPath] = useState<DriveFolder[]>([]);
  const [listing, setListing] = useState<DriveFolder[] | null>(null);
  const latest = use_latest_read();
  const current = path.length > 0 ? path[path.length - 1]! : null;

  useEffect(() => {
    const still_wanted = latest.begin();
    setListing(null);
    browse(current?.id ?? null).then(
      (reply) => still_wanted() && setListing(reply.folders ?? []),
      () => still_wanted() && setListing([]),
    );
  }, [current?.id]);

  const shown = (listing ?? []).filter((folder) => !excludeFolderIds.includes(folder.id));
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal" {...dialogProps}>
        <h2>Move {counted(count, "item")}</h2>
        <nav className="move-crumbs" aria-label="Move to">
          <button className="crumb" onClick={() => setPath([])}>
            My files
          </button>
          {path.map((folder, index) => (
            <Fragment key={folder.id}>
              <span className="crumb-sep" aria-hidden="true">
                ›
              </span>
              <button className="crumb one-line" title={shown_name(folder.name)} onClick={() => setPath(path.slice(0, index + 1))}>
                {shown_name(folder.name)}
              </button>
            </Fragment>
          ))}
        </nav>
        <div className="move-list">
          {listing === null ? (
            <p className="move-empty">Loading…</p>
          ) : shown.length === 0 ? (
            <p className="move-empty">No subfolders here.</p>
          ) : (
            shown.map((folder) => (
              <button key={folder.id} className="move-folder" title={shown_name(folder.name)} onClick={() => setPath([...path, folder])}>
                <Icon name="folder" size={16} /> <span className="one-line">{shown_name(folder.name)}</span>
              </button>
            ))
          )}
        </div>
        <div className="modal-actions">
          <button className="btn ghost" onClick={onClose}>
            Cancel
          </button>
          <button className="btn primary one-line" title={`Move here (${current ? shown_name(current.name) : "My files"})`} onClick={() => onPick(current?.id ?? null)}>
            Move here ({current ? shown_name(current.name) : "My files"})
          </button>
        </div>
      </div>
    </div>
  );
}
