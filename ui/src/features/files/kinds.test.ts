import { describe, expect, it } from "vitest";
import { date_filter_match, file_kind, kind_label } from "./kinds";

describe("file_kind", () => {
  it.each([
    ["a.bin", "application/pdf", "pdf"],
    ["Scan.PDF", undefined, "pdf"],
    ["photo", "image/heic", "image"],
    ["x.TIFF", "", "image"],
    // the first rule wins: a PDF named like an image is a PDF
    ["x.png", "application/pdf", "pdf"],
    ["budget", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "doc"],
    ["notes", "text/plain", "doc"],
    ["README.md", "application/octet-stream", "doc"],
    ["song.mp3", "audio/mpeg", "other"],
    ["archive.zip", undefined, "other"],
  ])("%s (%s) is %s", (name, mimeType, kind) => {
    expect(file_kind({ name, mimeType })).toBe(kind);
  });
});

// Videos and sound stay under Other in the filters, but a row says what they are.
describe("kind_label", () => {
  it.each([
    ["clip.mp4", "video/mp4", "Video"],
    ["Holiday.MOV", undefined, "Video"],
    ["song.mp3", "audio/mpeg", "Audio"],
    ["voice", "audio/ogg", "Audio"],
    ["track.flac", "application/octet-stream", "Audio"],
    ["Scan.pdf", undefined, "PDF"],
    ["archive.zip", undefined, "File"],
  ])("%s (%s) reads %s", (name, mimeType, label) => {
    expect(kind_label({ name, mimeType })).toBe(label);
  });
});

describe("date_filter_match", () => {
  const now = Date.parse("2024-06-30T12:00:00Z");
  const days_ago = (n: number): string => new Date(now - n * 86_400_000).toISOString();
  it.each([
    ["any keeps everything", days_ago(5000), "any", true],
    ["missing date survives", undefined, "7d", true],
    ["unparsable date survives", "yesterday-ish", "30d", true],
    ["future date is kept", days_ago(-3), "7d", true],
    ["exactly 7 days is kept", days_ago(7), "7d", true],
    ["a moment past 7 days goes", new Date(now - 7 * 86_400_000 - 1).toISOString(), "7d", false],
    ["364 days within 12 months", days_ago(364), "12m", true],
    ["366 days outside 12 months", days_ago(366), "12m", false],
  ] as const)("%s", (_, createdAt, key, kept) => {
    expect(date_filter_match({ createdAt: createdAt as string }, key, now)).toBe(kept);
  });
});
