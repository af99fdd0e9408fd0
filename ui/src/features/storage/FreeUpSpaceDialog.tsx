// The clean-up dialog: storage by category, the largest files with Move to Trash, and duplicate
// sets with Reclaim.
import "./storage.css";
import { useState, type ReactNode } from "react";
import type { DriveFile, DuplicateReport, StorageBreakdown, Usage } from "../../lib/api/records";
import { category_color, used_percent } from "../../lib/storage/storage_figures";
import { format_bytes } from "../../lib/ui/format";
import { counted } from "../../lib/ui/plural";
import { use_modal_dialog } from "../../lib/ui/use_modal_dialog";
import { open_files_page } from "./files_page";
import { use_cleanup, type Loaded } from "./use_cleanup";
import { shown_name } from "../../lib/ui/item_name";

export interface FreeUpSpaceDialogProps {
  usage: Usage | null;
  onClose: () => void;
  onChanged: () => void;
}

type Tab = "overview" | "largest" | "duplicates";

const TABS: [Tab, string][] = [
  ["overview", "Overview"],
  ["largest", "Largest files"],
  ["duplicates", "Duplicates"],
];

export function usage_line(usage: Usage): string {
  return `${format_bytes(usage.used)} of ${format_bytes(usage.limit)} used (${used_percent(usage)}%).`;
}

const loading = <p className="fs-note">Loading…</p>;

function Overview({ breakdown }: { breakdown: StorageBreakdown | null }) {
  if (breakdown === null) return loading;
  const share = (bytes: number) => (breakdown.used > 0 ? (bytes / breakdown.used) * 100 : 0);
  return (
    <>
      <div className="fs-bar">
        {breakdown.byType
          .filter((entry) => entry.bytes > 0)
          .map((entry) => (
            <span
              key={entry.key}
              className="fs-seg"
              title={`${entry.label}: ${format_bytes(entry.bytes)}`}
              style={{ width: `${share(entry.bytes)}%`, background: category_color(entry.key) }}
            />
          ))}
      </div>
      {breakdown.byType.map((entry) => (
        <div key={entry.key} className="fs-row">
          <span className="fs-swatch" style={{ background: category_color(entry.key) }} />
          <span className="fs-label">{entry.label}</span>
          <span className="fs-count">{entry.count === 0 ? "" : counted(entry.count, "file")}</span>
          <span className="fs-size">{format_bytes(entry.bytes)}</span>
        </div>
      ))}
    </>
  );
}

function when_loaded<T>(loaded: Loaded<T>, show: (data: T) => ReactNode): ReactNode {
  if (loaded === null) return loading;
  if ("failed" in loaded) return <p className="fs-note fs-failed">{loaded.failed}</p>;
  return show(loaded.data);
}

function Largest({ files, busy, onTrash }: { files: DriveFile[]; busy: boolean; onTrash: (file: DriveFile) => void }) {
  if (files.length === 0) return <p className="fs-note">No files yet.</p>;
  return (
    <>
      {files.slice(0, 50).map((file) => (
        <div key={file.id} className="fs-row">
          <span className="fs-name" title={shown_name(file.name)}>
            {shown_name(file.name)}
          </span>
          <span className="fs-size">{format_bytes(file.size)}</span>
          <button className="btn ghost small" disabled={busy} onClick={() => onTrash(file)}>
            Move to Trash
          </button>
        </div>
      ))}
    </>
  );
}

function Duplicates({ report, busy, onReclaim }: { report: DuplicateReport; busy: boolean; onReclaim: (group: DuplicateReport["groups"][number]) => void }) {
  if (!report.isPro) {
    if (report.sets === 0) return <p className="fs-note">No duplicate files found.</p>;
    return (
      <div className="fs-pro">
        <p className="fs-line">{`Found ${counted(report.sets, "set")} of duplicate files wasting about ${format_bytes(report.totalWasted)}.`}</p>
        <button className="btn small" onClick={open_files_page}>
          Reclaim with Pro ↗
        </button>
      </div>
    );
  }
  if (report.groups.length === 0) return <p className="fs-note">No duplicate files found.</p>;
  return (
    <>
      <p className="fs-line">{`About ${format_bytes(report.totalWasted)} reclaimable across ${counted(report.sets, "set")}. The oldest copy in each set is kept.`}</p>
      {report.groups.map((group, index) => (
        <div key={index} className="fs-group">
          <div className="fs-group-head">
            <span className="fs-label">{`${group.files.length} copies · ${format_bytes(group.size)} each`}</span>
            <span className="fs-count">{`saves ${format_bytes(group.wasted)}`}</span>
            <button className="btn ghost small" disabled={busy} onClick={() => onReclaim(group)}>
              Reclaim
            </button>
          </div>
          <div className="fs-names">{group.files.map((file) => shown_name(file.name)).join(", ")}</div>
        </div>
      ))}
    </>
  );
}

export function FreeUpSpaceDialog({ usage, onClose, onChanged }: FreeUpSpaceDialogProps) {
  const { backdropProps, dialogProps } = use_modal_dialog({ label: "Free up space", onClose });
  const cleanup = use_cleanup(onChanged, usage);
  const [tab, setTab] = useState<Tab>("overview");
  const { busy } = cleanup;
  return (
    <div className="overlay" {...backdropProps}>
      <div className="modal fs-dialog" {...dialogProps}>
        <h2>Free up space</h2>
        {usage !== null && <p className="fs-usage">{usage_line(usage)}</p>}
        {cleanup.error !== null && <p className="fs-error">{cleanup.error}</p>}
        <div className="fs-tabs" role="tablist">
          {TABS.map(([key, label]) => (
            <button key={key} role="tab" aria-selected={tab === key} className={tab === key ? "btn small primary" : "btn small ghost"} onClick={() => setTab(key)}>
              {label}
            </button>
          ))}
        </div>
        <div className="fs-content" role="tabpanel">
          {tab === "overview" && <Overview breakdown={cleanup.breakdown} />}
          {tab === "largest" && when_loaded(cleanup.largest, (files) => <Largest files={files} busy={busy} onTrash={(file) => void cleanup.move_to_trash(file)} />)}
          {tab === "duplicates" &&
            when_loaded(cleanup.duplicates, (report) => <Duplicates report={report} busy={busy} onReclaim={(group) => void cleanup.reclaim(group)} />)}
        </div>
        <div className="modal-actions">
          <button className="btn primary" onClick={onClose}>
            Done
          </button>
        </div>
      </div>
    </div>
  );
}
