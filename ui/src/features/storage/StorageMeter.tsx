// The storage block at the foot of the sidebar: the ring by category, the figures, clean-up,
// upgrade, the legend and the trust line.
import "./storage.css";
import { useState } from "react";
import type { StorageBreakdown, Usage } from "../../lib/api/records";
import { METER_REST_COLOR, category_color, free_bytes, legend_entries, storage_ring_gradient } from "../../lib/storage/storage_figures";
import { format_bytes } from "../../lib/ui/format";
import { open_files_page } from "./files_page";
import { FreeUpSpaceDialog } from "./FreeUpSpaceDialog";

export interface StorageMeterProps {
  usage: Usage;
  breakdown: StorageBreakdown | null;
  onChanged: () => void;
}

export function ring_background(usage: Usage, breakdown: StorageBreakdown | null): string {
  return storage_ring_gradient(legend_entries(breakdown), usage.limit, category_color, METER_REST_COLOR) ?? METER_REST_COLOR;
}

export function StorageMeter({ usage, breakdown, onChanged }: StorageMeterProps) {
  const [cleaning, setCleaning] = useState(false);
  const legend = legend_entries(breakdown);
  return (
    <div className="sm">
      <div className="sm-row">
        <div className="sm-ring" aria-hidden="true" style={{ background: ring_background(usage, breakdown) }}>
          <div className="sm-ring-hole" />
        </div>
        <div className="sm-figures">
          <div className="sm-used">
            <b>{format_bytes(usage.used)}</b> <span className="sm-limit">/ {format_bytes(usage.limit)}</span>
          </div>
          <div className="sm-free">{`${format_bytes(free_bytes(usage))} free`}</div>
          {usage.used > 0 && (
            <button className="sm-clean" onClick={() => setCleaning(true)}>
              Clean up
            </button>
          )}
        </div>
      </div>
      <button className="sm-upgrade" onClick={open_files_page}>
        <svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
          <path d="M7 18a5 5 0 0 1-.5-9.97A6 6 0 0 1 18 9a4.5 4.5 0 0 1-.5 9z" />
        </svg>
        Upgrade storage
      </button>
      {legend.length > 0 && (
        <div className="sm-legend">
          {legend.map((entry) => (
            <span key={entry.key} className="sm-legend-item">
              <span className="sm-dot" style={{ background: category_color(entry.key) }} />
              {entry.label} <span className="sm-legend-size">{format_bytes(entry.bytes)}</span>
            </span>
          ))}
        </div>
      )}
      <div className="sm-trust">
        <svg width="12" height="12" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" aria-hidden="true">
          <rect x="5" y="11" width="14" height="10" rx="2" />
          <path d="M8 11V7a4 4 0 0 1 8 0v4" />
        </svg>
        Encrypted and stored in Europe
      </div>
      {cleaning && <FreeUpSpaceDialog usage={usage} onClose={() => setCleaning(false)} onChanged={onChanged} />}
    </div>
  );
}
