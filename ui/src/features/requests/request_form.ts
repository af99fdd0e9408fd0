// The body of a new file request from the dialog's fields.
import type { FileRequestDraft } from "../../lib/api/file_requests";
import { end_of_local_day, today_local } from "../../lib/ui/dates";

export const PAST_EXPIRY_TEXT = "Choose today or a later expiry date, or leave it empty for no expiry.";

// Leading digits as a base-10 number; nothing above 0 means no limit.
export function max_files(text: string): number | undefined {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

export function title_from_folder(name: string): string {
  return `Files for ${name}`;
}

// A request stays open to the end of its day, so today is still a day it can end on.
export function expiry_in_past(date: string, now: Date): boolean {
  return date !== "" && date < today_local(now);
}

export function file_request_draft(folderId: string, fields: { title: string; date: string; maxFiles: string }): FileRequestDraft {
  const title = fields.title.trim();
  return {
    folderId,
    title: title === "" ? undefined : title,
    expiresAt: fields.date === "" ? undefined : end_of_local_day(fields.date).toISOString(),
    maxFiles: max_files(fields.maxFiles),
  };
}
