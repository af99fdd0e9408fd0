import { afterEach, describe, expect, it } from "vitest";
import { today_local } from "../../lib/ui/dates";
import { expiry_in_past, file_request_draft, max_files } from "./request_form";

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

  // Today's local end is still ahead on either side of UTC, and near either midnight; the day
  // before has ended, so a request for it would be closed from the start.
  it.each([
    ["Pacific/Auckland", "2026-03-15T18:23:00Z", "2026-03-15", "2026-03-16"],
    ["Pacific/Kiritimati", "2026-03-15T10:30:00Z", "2026-03-15", "2026-03-16"],
    ["America/Los_Angeles", "2026-03-15T00:30:00Z", "2026-03-13", "2026-03-14"],
    ["Pacific/Pago_Pago", "2026-03-15T10:30:00Z", "2026-03-13", "2026-03-14"],
    ["Europe/Berlin", "2026-03-28T22:59:30Z", "2026-03-27", "2026-03-28"],
  ])("in %s at %s the day before today, %s, is refused and today %s is not", (zone, at, yesterday, today) => {
    process.env.TZ = zone;
    const now = new Date(at);
    expect(today_local(now)).toBe(today);
    const ends = (date: string) => Date.parse(file_request_draft("d1", { title: "", date, maxFiles: "" }).expiresAt!);
    expect([expiry_in_past(yesterday, now), ends(yesterday) > now.getTime()]).toEqual([true, false]);
    expect([expiry_in_past(today, now), ends(today) > now.getTime()]).toEqual([false, true]);
    expect(expiry_in_past("", now)).toBe(false);
  });
});
