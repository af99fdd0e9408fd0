// One level of the Drive in the sync chooser, loaded when first shown; sub-folders expand below.
import { useEffect, useState } from "react";
import { browse } from "../../lib/api/files";
import type { FolderListing } from "../../lib/api/records";
import { shown_name } from "../../lib/ui/item_name";
import { Icon } from "../../lib/ui/icons";

export interface SyncFolderTreeProps {
  folderId: string | null;
  depth: number;
  folderIds: Set<string>;
  fileIds: Set<string>;
  onToggleFolder: (id: string) => void;
  onToggleFile: (id: string) => void;
}

export function SyncFolderTree(props: SyncFolderTreeProps) {
  const { folderId, depth, folderIds, fileIds, onToggleFolder, onToggleFile } = props;
  const [listing, setListing] = useState<FolderListing | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [expanded, setExpanded] = useState<Set<string>>(() => new Set());

  useEffect(() => {
    let live = true;
    browse(folderId).then(
      (result) => {
        if (!live) return;
        setListing(result);
        setLoaded(true);
      },
      () => live && setLoaded(true),
    );
    return () => {
      live = false;
    };
  }, [folderId]);

  const file_indent = { paddingLeft: depth * 16 + 26 };
  if (!loaded) return <div className="sync-tree-row sync-tree-muted" style={file_indent}>Loading…</div>;
  if (listing === null) return null;
  if (listing.folders.length === 0 && listing.files.length === 0) {
    return <div className="sync-tree-row sync-tree-muted" style={file_indent}>Empty</div>;
  }
  const toggle_expanded = (id: string): void =>
    setExpanded((open) => {
      const next = new Set(open);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  return (
    <>
      {listing.folders.map((folder) => {
        const open = expanded.has(folder.id);
        return (
          <div key={folder.id}>
            <div className="sync-tree-row" style={{ paddingLeft: depth * 16 }}>
              <button className="sync-tree-caret" aria-label={`${open ? "Collapse" : "Expand"} ${shown_name(folder.name)}`} onClick={() => toggle_expanded(folder.id)}>
                {open ? "▾" : "▸"}
              </button>
              <label>
                <input type="checkbox" checked={folderIds.has(folder.id)} onChange={() => onToggleFolder(folder.id)} />
                <Icon name="folder" size={14} /> {shown_name(folder.name)}
              </label>
            </div>
            {open && <SyncFolderTree {...props} folderId={folder.id} depth={depth + 1} />}
          </div>
        );
      })}
      {listing.files.map((file) => (
        <div key={file.id} className="sync-tree-row" style={file_indent}>
          <label>
            <input type="checkbox" checked={fileIds.has(file.id)} onChange={() => onToggleFile(file.id)} />
            <Icon name="file" size={14} /> {shown_name(file.name)}
          </label>
        </div>
      ))}
    </>
  );
}
