import { describe, expect, it } from "vitest";
import { date_filter_match, file_kind, kind_label } from "./kinds";

// Videos and sound stay under Other in the filters, but a row says what they are.
describe("file_kind and kind_label", () => {
  it.each([
    ["a.bin", "application/pdf", "pdf", "PDF"],
    ["Scan.PDF", undefined, "pdf", "PDF"],
    ["photo", "image/heic", "image", "Image"],
    ["x.TIFF", "", "image", "Image"],
    // the first rule wins: a PDF named like an image is a PDF
    ["x.png", "application/pdf", "pdf", "PDF"],
    ["budget", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "doc", "Document"],
    ["notes", "text/plain", "doc", "Document"],
    ["README.md", "application/octet-stream", "doc", "Document"],
    ["song.mp3", "audio/mpeg", "other", "Audio"],
    ["voice", "audio/ogg", "other", "Audio"],
    ["track.flac", "application/octet-stream", "other", "Audio"],
    ["clip.mp4", "video/mp4", "other", "Video"],
    ["Holiday.MOV", undefined, "other", "Video"],
    ["archive.zip", undefined, "other", "File"],
  ])("%s (%s) is %s, read as %s", (name, mimeType, kind, label) => {
    expect(file_kind({ name, mimeType })).toBe(kind);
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
