import { describe, expect, it } from "vitest";
import type { BackupSource, BackupStatus } from "../../lib/host/records";
import { meta_line } from "./meta_line";

const NOW = Date.UTC(2026, 10, 16, 12, 0, 0);
const source = (over: Partial<BackupSource> = {}): BackupSource => ({
  id: "s1",
  path: "/home/ann/Photos",
  name: "Photos",
  driveRootId: "r1",
  paused: false,
  lastRun: 0,
  fileCount: 0,
  byteSize: 0,
  ...over,
});
const status = (state: BackupStatus["state"], uploaded = 0, scanned = 0): BackupStatus => ({ id: "s1", account: "ann@x", state, uploaded, scanned, error: state === "error" ? "network" : null });
const ran = { lastRun: NOW / 1000 - 7_200, fileCount: 1, byteSize: 2_048 };
const shown = (parts: ReturnType<typeof meta_line>) => parts.map((part) => (part.tone === "plain" ? part.text : `[${part.tone}:${part.text}]`)).join("");

describe("backup meta line", () => {
  it.each<[string, Partial<BackupSource>, BackupStatus | undefined, string]>([
    ["never run, no status", {}, undefined, "Not backed up yet"],
    ["never run, last status an error", {}, status("error"), "Not backed up yet[error: · error]"],
    ["never run, paused", { paused: true }, undefined, "Not backed up yet · paused"],
    ["running, with counts", {}, status("running", 3, 40), "Backing up… 3 uploaded of 40"],
    ["running while paused", { ...ran, paused: true }, status("running", 0, 7), "Backing up… 0 uploaded of 7 · paused"],
    ["up to date, the word files whatever the count", ran, undefined, "[ok:Up to date] · 1 files · 2.0 KB · backed up 2h ago"],
    ["up to date after a finished run", ran, status("done", 2, 2), "[ok:Up to date] · 1 files · 2.0 KB · backed up 2h ago"],
    ["ran before, last status an error", ran, status("error"), "1 files · 2.0 KB · backed up 2h ago[error: · error]"],
    ["ran before, paused", { ...ran, paused: true }, undefined, "1 files · 2.0 KB · backed up 2h ago · paused"],
  ])("%s", (_name, over, last, expected) => {
    expect(shown(meta_line(source(over), last, NOW))).toBe(expected);
  });
});
