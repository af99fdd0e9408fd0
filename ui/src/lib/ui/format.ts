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

function parsed_date(value: string | null | undefined): Date | null {
  if (!value) return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

export function format_date(value: string | null | undefined): string {
  const date = parsed_date(value);
  if (date === null) return "";
  short_date ??= new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" });
  return short_date.format(date);
}

let date_and_time: Intl.DateTimeFormat | null = null;

// A date with its time of day, where two entries of one day must be told apart. A narrow column
// may break the line between the date and the time, never inside either ("4:11" over "AM").
export function format_date_time(value: string | null | undefined): string {
  const date = parsed_date(value);
  if (date === null) return "";
  date_and_time ??= new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric", hour: "numeric", minute: "2-digit" });
  const parts = date_and_time.formatToParts(date);
  const before_time = parts.findIndex((part) => part.type === "hour") - 1;
  return parts.map((part, at) => (at === before_time ? part.value : part.value.replace(/\s/g, "\u00a0"))).join("");
}

export function format_relative_time(seconds: number | null | undefined, now_ms: number = Date.now()): string {
  if (!seconds) return "never";
  const ago = now_ms / 1000 - seconds;
  if (ago < 60) return "just now";
  if (ago < 3_600) return `${Math.floor(ago / 60)}m ago`;
  if (ago < 86_400) return `${Math.floor(ago / 3_600)}h ago`;
  return new Date(seconds * 1000).toLocaleDateString();
}
