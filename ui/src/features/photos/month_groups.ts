// Photos in the order the service sends them, cut into runs of one month each.

export const UNDATED = "Undated";

export function month_label(captured_at: unknown): string {
  if (typeof captured_at !== "string" || captured_at === "") return UNDATED;
  const date = new Date(captured_at);
  if (Number.isNaN(date.getTime())) return UNDATED;
  return date.toLocaleDateString(undefined, { month: "long", year: "numeric" });
}

export interface MonthGroup<T> {
  label: string;
  items: T[];
}

// Only neighbours join: months arriving out of order start a new group under the same label.
export function group_by_month<T extends { capturedAt?: unknown }>(items: readonly T[]): MonthGroup<T>[] {
  const groups: MonthGroup<T>[] = [];
  for (const item of items) {
    const label = month_label(item.capturedAt);
    const last = groups[groups.length - 1];
    if (last && last.label === label) last.items.push(item);
    else groups.push({ label, items: [item] });
  }
  return groups;
}
