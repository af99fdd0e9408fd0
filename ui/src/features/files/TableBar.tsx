import type { BulkProgress } from "../../lib/api/items";
import { Icon } from "../../lib/ui/icons";
import { BulkBar, BulkRun, type BulkBarProps } from "./BulkBar";
import { DATE_FILTERS, TYPE_FILTERS, type DateFilter, type TypeFilter } from "./kinds";

export interface TableBarProps {
  showFilters: boolean;
  showTools: boolean;
  typeFilter: TypeFilter;
  dateFilter: DateFilter;
  grid: boolean;
  spinning: boolean;
  onTypeFilter: (key: TypeFilter) => void;
  onDateFilter: (key: DateFilter) => void;
  onRefresh: () => void;
  onToggleGrid: () => void;
  // The selection's bar, in the filters' place while it shows.
  bulk: (BulkBarProps & { progress: BulkProgress | null }) | null;
}

export function TableBar(props: TableBarProps) {
  const { showFilters, showTools, typeFilter, dateFilter, grid, spinning, bulk } = props;
  if (!showFilters && !showTools) return null;
  return (
    <div className="tablebar">
      {bulk && (bulk.progress ? <BulkRun progress={bulk.progress} /> : <BulkBar {...bulk} />)}
      {showFilters && !bulk && (
        <>
          <select title="Filter files by type" value={typeFilter} onChange={(e) => props.onTypeFilter(e.target.value as TypeFilter)}>
            {TYPE_FILTERS.map((f) => (
              <option key={f.key} value={f.key}>
                {f.key === "all" ? "All types" : f.label}
              </option>
            ))}
          </select>
          <select title="Filter files by date added" value={dateFilter} onChange={(e) => props.onDateFilter(e.target.value as DateFilter)}>
            {DATE_FILTERS.map((f) => (
              <option key={f.key} value={f.key}>
                {f.label}
              </option>
            ))}
          </select>
        </>
      )}
      <span className="spacer" />
      {showTools && (
        <>
          <button className={spinning ? "icon-btn spinning" : "icon-btn"} title="Refresh" aria-label="Refresh" onClick={props.onRefresh}>
            <Icon name="refresh" size={16} />
          </button>
          <button className="icon-btn" title={grid ? "List view" : "Grid view"} aria-label={grid ? "List view" : "Grid view"} onClick={props.onToggleGrid}>
            <Icon name={grid ? "list" : "grid"} size={16} />
          </button>
        </>
      )}
    </div>
  );
}
