import { afterEach, describe, expect, it } from "vitest";
import { file_request_draft, max_files } from "./request_form";

const original_tz = process.env.TZ;
afterEach(() => {
  process.env.TZ = original_tz;
});

describe("file request body", () => {
  it.each([
    ["12", 12],
    ["2.7", 2],
    ["0", undefined],
    ["-3", undefined],
    ["", undefined],
    ["x", undefined],
  ])("max files %j gives %j", (text, want) => {
    expect(max_files(text)).toBe(want);
  });

  it("sends only what is set: trimmed title, the chosen day's local end in UTC", () => {
    process.env.TZ = "Europe/Paris";
    expect(file_request_draft("d1", { title: "  ", date: "", maxFiles: "" })).toEqual({ folderId: "d1" });
    expect(file_request_draft("d1", { title: " Receipts ", date: "2025-03-14", maxFiles: "5" })).toEqual({
      folderId: "d1",
      title: "Receipts",
      expiresAt: "2025-03-14T22:59:59.000Z",
      maxFiles: 5,
    });
  });
});
