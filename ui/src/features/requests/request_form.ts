// The body of a new file request from the dialog's fields.
import type { FileRequestDraft } from "../../lib/api/file_requests";
import { end_of_local_day } from "../../lib/ui/dates";

// Leading digits as a base-10 number; nothing above 0 means no limit.
export function max_files(text: string): number | undefined {
  const value = Number.parseInt(text, 10);
  return Number.isFinite(value) && value > 0 ? value : undefined;
}

export function title_from_folder(name: string): string {
  return `Files for ${name}`;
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
