// What the sync page says about a pass and about the selection.
import { shown_name } from "../../lib/ui/item_name";
import { counted } from "../../lib/ui/plural";
import type { SyncSelection, SyncStatus } from "./engine/types";

export interface StatusLine {
  text: string;
  tone: "muted" | "red" | "brand" | "amber";
}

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
  return { text: "Up to date", tone: "brand" };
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
