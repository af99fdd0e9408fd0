// Dates picked in the interface are days of the user's own calendar: today is the local date,
// and a chosen day ends at 23:59:59 local time. Both forms are ISO date texts (YYYY-MM-DD), as
// date inputs give them.

function date_text(date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

export function today_local(now: Date): string {
  return date_text(now);
}

export function end_of_local_day(date: string): Date {
  const [year, month, day] = date.split("-").map(Number);
  return new Date(year!, month! - 1, day!, 23, 59, 59);
}

// The local date of an instant given as an ISO date-time text.
export function local_date(at: string): string {
  return date_text(new Date(at));
}

// A date field showing part of a date holds none: a save then would end nothing, while the field
// reads as if it did.
export const PARTIAL_EXPIRY_TEXT = "Enter the whole expiry date, or clear it for no expiry.";
