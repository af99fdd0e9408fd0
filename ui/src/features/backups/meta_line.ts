// The line under a backed-up folder's name, as parts with their look.
import type { BackupSource, BackupStatus } from "../../lib/host/records";
import { format_bytes, format_relative_time } from "../../lib/ui/format";

export type MetaTone = "plain" | "ok" | "error";
export interface MetaPart {
  text: string;
  tone: MetaTone;
}

export function meta_line(source: BackupSource, status: BackupStatus | undefined, now_ms: number = Date.now()): MetaPart[] {
  const parts: MetaPart[] = [];
  const plain = (text: string): void => void parts.push({ text, tone: "plain" });
  const upToDate = source.lastRun !== 0 && status?.state !== "error" && !source.paused;
  if (status?.state === "running") {
    plain(`Backing up… ${status.uploaded} uploaded of ${status.scanned}`);
  } else if (source.lastRun !== 0) {
    if (upToDate) parts.push({ text: "Up to date", tone: "ok" }, { text: " · ", tone: "plain" });
    plain(`${source.fileCount} files · ${format_bytes(source.byteSize)} · backed up ${format_relative_time(source.lastRun, now_ms)}`);
  } else {
    plain("Not backed up yet");
  }
  if (status?.state === "error") parts.push({ text: " · error", tone: "error" });
  if (source.paused) plain(" · paused");
  return parts;
}
