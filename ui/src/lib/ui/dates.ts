// Dates picked in the interface: today is the current date in UTC, and a chosen day ends at
// 23:59:59 local time. Both forms are ISO date texts (YYYY-MM-DD), as date inputs give them.

export function today_utc(now: Date): string {
  return now.toISOString().slice(0, 10);
}

export function end_of_local_day(date: string): Date {
  const [year, month, day] = date.split("-").map(Number);
  return new Date(year!, month! - 1, day!, 23, 59, 59);
}

// The local date of an instant given as an ISO date-time text.
export function local_date(at: string): string {
  const date = new Date(at);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}
