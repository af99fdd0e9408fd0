// The storage figures shown in the sidebar meter, the clean-up dialog and the settings' storage
// block: shares of the limit, the ring's gradient and the category colours.
import type { StorageBreakdown, Usage } from "../api/records";

// The service's categories, and the Trash, whose files count towards the space used but belong
// to no category.
export type CategoryEntry = Omit<StorageBreakdown["byType"][number], "key"> & { key: StorageBreakdown["byType"][number]["key"] | "trash" };

const THEME_CATEGORY_COLORS: Record<string, string> = {
  pdf: "var(--cat-pdf)",
  image: "var(--cat-image)",
  doc: "var(--cat-doc)",
  trash: "var(--cat-trash)",
};

// One colour per category wherever storage is shown (the meter and the clean-up dialog), taken
// from the theme: a second palette made images green in one place and blue in the other.
export function category_color(key: string): string {
  return THEME_CATEGORY_COLORS[key] ?? "var(--cat-other)";
}

export const METER_REST_COLOR = "var(--meter-rest)";

export type StorageBarClass = "" | "warn" | "over";

export interface StorageBar {
  percent: number;
  className: StorageBarClass;
}

// The settings' bar: the share of the limit, unrounded and capped at 100.
export function storage_bar(usage: Usage): StorageBar {
  const percent = usage.limit <= 0 ? 0 : Math.min(100, (usage.used * 100) / usage.limit);
  if (usage.limit <= 0) return { percent, className: "" };
  return { percent, className: percent >= 95 ? "over" : percent >= 80 ? "warn" : "" };
}

// The clean-up dialog's usage line: a rounded share, 0 without a limit.
export function used_percent(usage: Usage): number {
  return usage.limit <= 0 ? 0 : Math.min(100, Math.round((usage.used * 100) / usage.limit));
}

export function free_bytes(usage: Usage): number {
  return Math.max(0, usage.limit - usage.used);
}

// CSS takes a number in its shortest form, but a tiny share would print with an exponent.
function plain_decimal(n: number): string {
  const shortest = String(n);
  if (!/e/i.test(shortest)) return shortest;
  return n.toFixed(20).replace(/0+$/, "").replace(/\.$/, "");
}

// The ring: categories one after another as shares of the limit (not of the used total), then
// the rest; a total past the limit ends at the category that crosses it.
export function storage_ring_gradient(
  entries: readonly { key: string; bytes: number }[],
  limit: number,
  color_of: (key: string) => string,
  rest_color: string,
): string | null {
  if (limit <= 0) return null;
  const kept = entries.filter((entry) => entry.bytes > 0);
  if (kept.length === 0) return null;
  const stops: string[] = [];
  let total = 0;
  for (const entry of kept) {
    const start = (total * 100) / limit;
    total += entry.bytes;
    const end = Math.min(100, (total * 100) / limit);
    stops.push(`${color_of(entry.key)} ${plain_decimal(start)}% ${plain_decimal(end)}%`);
    if (end >= 100) return `conic-gradient(${stops.join(", ")})`;
  }
  stops.push(`${rest_color} ${plain_decimal((total * 100) / limit)}% 100%`);
  return `conic-gradient(${stops.join(", ")})`;
}

// The legend and the ring: the categories holding bytes, in reply order, then what the Trash
// holds (the used bytes no category counts), so the parts add up to the figure shown.
export function legend_entries(breakdown: StorageBreakdown | null): CategoryEntry[] {
  const kept: CategoryEntry[] = (breakdown?.byType ?? []).filter((entry) => entry.bytes > 0);
  const in_categories = kept.reduce((sum, entry) => sum + entry.bytes, 0);
  const trash = (breakdown?.used ?? 0) - in_categories;
  if (trash > 0) kept.push({ key: "trash", label: "Trash", count: 0, bytes: trash });
  return kept;
}
