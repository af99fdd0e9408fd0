const UNITS = ["KB", "MB", "GB", "TB"] as const;

export function format_bytes(n: number): string {
  if (n < 1024) return `${n} B`;
  let value = n / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value < 10 ? value.toFixed(1) : String(Math.round(value));
  return `${shown} ${UNITS[unit]}`;
}

// toLocaleDateString with options builds a formatter on every call, which a list of dates pays
// for row by row; one formatter serves them all.
let short_date: Intl.DateTimeFormat | null = null;

export function format_date(value: string | null | undefined): string {
  if (!value) return "";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return "";
  short_date ??= new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" });
  return short_date.format(date);
}

export function format_relative_time(seconds: number | null | undefined, now_ms: number = Date.now()): string {
  if (!seconds) return "never";
  const ago = now_ms / 1000 - seconds;
  if (ago < 60) return "just now";
  if (ago < 3_600) return `${Math.floor(ago / 60)}m ago`;
  if (ago < 86_400) return `${Math.floor(ago / 3_600)}h ago`;
  return new Date(seconds * 1000).toLocaleDateString();
}
