// What the sync page says about a pass and about the selection.
import { format_date_time } from "../../lib/ui/format";
import { shown_name } from "../../lib/ui/item_name";
import { counted } from "../../lib/ui/plural";
import type { SyncSelection, SyncStatus } from "./engine/types";

export interface StatusLine {
  text: string;
  tone: "muted" | "red" | "brand" | "amber";
}

let time_of_day: Intl.DateTimeFormat | null = null;

// When a pass ended: its time of day, with the date unless it was today.
export function ended_when(ended_ms: number, now_ms = Date.now()): string {
  const [ended, now] = [new Date(ended_ms), new Date(now_ms)];
  if (ended.toDateString() !== now.toDateString()) return format_date_time(ended.toISOString());
  time_of_day ??= new Intl.DateTimeFormat(undefined, { hour: "numeric", minute: "2-digit" });
  return time_of_day.format(ended);
}

// Nothing watches the folder between passes: the status says when the last pass looked, never
// that the folder is in step now. Before any pass since the app started it claims nothing.
export const NOT_CHECKED = "Sync now to check for changes";

// A pass's message may name files, so it is shown as their names are.
export function status_line(progress: SyncStatus | null): StatusLine {
  const message = shown_name(progress?.message ?? "");
  if (progress?.state === "running") {
    return { text: message || `Working ${progress.downloaded} of ${progress.total}…`, tone: "muted" };
  }
  if (progress?.state === "error") return { text: message || "Something went wrong", tone: "red" };
  if (progress?.copies?.length) return { text: message, tone: "amber" };
  // A pass that stopped early or took files off this computer says so rather than "Up to date".
  if (message) return { text: message, tone: "muted" };
  if (progress === null) return { text: NOT_CHECKED, tone: "muted" };
  return { text: progress.endedAt === undefined ? "Up to date" : `Up to date as of ${ended_when(progress.endedAt)}`, tone: "brand" };
}

// What a running pass says, for places outside the Sync page that show work under way; null
// when no pass runs.
export function pass_activity(progress: SyncStatus | null): string | null {
  return progress?.state === "running" ? status_line(progress).text : null;
}

export function scope_summary(selection: SyncSelection): string {
  if (selection.mode === "all") return "Everything in your Lumenhold Drive";
  const parts: string[] = [];
  if (selection.folderIds.length > 0) parts.push(counted(selection.folderIds.length, "folder"));
  if (selection.fileIds.length > 0) parts.push(counted(selection.fileIds.length, "file"));
  return parts.length === 0 ? "Nothing selected yet" : parts.join(" · ");
}
