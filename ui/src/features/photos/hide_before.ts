// The "Hide photos before" field: a day in the date field, midnight UTC of that day in the settings.

export function hide_before_field(hide_before: string | null): string {
  return hide_before === null ? "" : hide_before.slice(0, 10);
}

// An emptied field clears the setting; a day stands for its first instant in UTC, whatever the
// local time zone.
export function hide_before_value(field: string): string | null {
  if (field === "") return null;
  return `${field}T00:00:00.000Z`;
}
