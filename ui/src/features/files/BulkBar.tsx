import type { BulkProgress } from "../../lib/api/items";
export interface BulkBarProps {
  count: number;
  files: number;
  onMove: () => void;
  onDownload: () => void;
  onCompress: () => void;
  onDelete: () => void;
  onClear: () => void;
}

export function BulkBar({ count, files, onMove, onDownload, onCompress, onDelete, onClear }: BulkBarProps) {
  return (
    <div className="bulkbar" role="toolbar" aria-label="Selection">
      <span className="bulk-count">{count} selected</span>
      <button className="btn small" onClick={onMove}>
        Move
      </button>
      <button className="btn small" onClick={onDownload}>
        Download
      </button>
      {files > 0 && (
        <button className="btn small" onClick={onCompress}>
          Compress
        </button>
      )}
      <button className="btn small" onClick={onDelete}>
        Delete
      </button>
      <button className="btn ghost small" onClick={onClear}>
        Clear
      </button>
    </div>
  );
}

// In the bar's place while a run over the selection goes on: its buttons would start a second run.
export function BulkRun({ progress }: { progress: BulkProgress }) {
  return (
    <div className="bulkbar" role="status" aria-label="Selection">
      <span className="bulk-count">
        {progress.label} {progress.done} of {progress.total}
      </span>
      <progress className="bulk-progress" max={progress.total} value={progress.done} aria-label={progress.label} />
    </div>
  );
}
