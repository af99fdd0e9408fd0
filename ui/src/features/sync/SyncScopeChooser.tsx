// Everything, or only the folders and files the user ticks.
import { useState } from "react";
import type { SyncSelection } from "./engine/types";
import { SyncFolderTree } from "./SyncFolderTree";

export interface SyncScopeChooserProps {
  initial: SyncSelection;
  title: string;
  confirmLabel: string;
  onCancel?: () => void;
  onConfirm: (selection: SyncSelection) => void;
}

function toggled(set: Set<string>, id: string): Set<string> {
  const next = new Set(set);
  if (!next.delete(id)) next.add(id);
  return next;
}

export function SyncScopeChooser({ initial, title, confirmLabel, onCancel, onConfirm }: SyncScopeChooserProps) {
  const [mode, setMode] = useState(initial.mode);
  const [folderIds, setFolderIds] = useState(() => new Set(initial.mode === "items" ? initial.folderIds : []));
  const [fileIds, setFileIds] = useState(() => new Set(initial.mode === "items" ? initial.fileIds : []));
  const nothing_chosen = mode === "items" && folderIds.size === 0 && fileIds.size === 0;
  const confirm = (): void =>
    onConfirm(mode === "all" ? { mode: "all" } : { mode: "items", folderIds: [...folderIds], fileIds: [...fileIds] });
  const option = (value: "all" | "items", name: string, line: string) => (
    <label className={`sync-option${mode === value ? " on" : ""}`}>
      <input type="radio" name="sync-scope" checked={mode === value} onChange={() => setMode(value)} />
      <span>
        <span className="sync-option-name">{name}</span>
        <span className="sync-option-line">{line}</span>
      </span>
    </label>
  );
  return (
    <div className="sync-chooser">
      <div className="bk-title">{title}</div>
      <div className="bk-sub">Choose what from your Lumenhold Drive lives on this computer. Selected items sync into a local folder.</div>
      <div className="sync-options">
        {option("all", "Everything in my Lumenhold Drive", "Keep a full local copy.")}
        {option("items", "Only what I choose", "Pick folders and files below.")}
      </div>
      {mode === "items" && (
        <div className="sync-tree">
          <SyncFolderTree
            folderId={null}
            depth={0}
            folderIds={folderIds}
            fileIds={fileIds}
            onToggleFolder={(id) => setFolderIds((set) => toggled(set, id))}
            onToggleFile={(id) => setFileIds((set) => toggled(set, id))}
          />
        </div>
      )}
      <div className="sync-chooser-acts">
        {onCancel && (
          <button className="btn" onClick={onCancel}>
            Cancel
          </button>
        )}
        <button className="btn primary" disabled={nothing_chosen} onClick={confirm}>
          {confirmLabel}
        </button>
      </div>
    </div>
  );
}
