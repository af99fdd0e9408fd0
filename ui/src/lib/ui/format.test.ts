import { describe, expect, it } from "vitest";
import { format_bytes, format_date, format_date_time, format_relative_time } from "./format";

describe("format_bytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [10_240, "10 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [5 * 1024 ** 3, "5.0 GB"],
    [2048 * 1024 ** 4, "2048 TB"],
  ])("%d bytes is %s", (n, want) => {
    expect(format_bytes(n)).toBe(want);
  });
});

describe("format_relative_time", () => {
  const NOW = 1_700_000_000_000;
  const ago = (s: number) => NOW / 1000 - s;
  it.each([
    [0, "never"],
    [null, "never"],
    [ago(59), "just now"],
    [ago(-500), "just now"],
    [ago(60), "1m ago"],
    [ago(3_599), "59m ago"],
    [ago(3_600), "1h ago"],
    [ago(86_399), "23h ago"],
  ])("%s gives %s", (seconds, want) => {
    expect(format_relative_time(seconds, NOW)).toBe(want);
  });

  it("a day or more gives the locale's date", () => {
    expect(format_relative_time(ago(86_400), NOW)).toBe(new Date((NOW / 1000 - 86_400) * 1000).toLocaleDateString());
  });
});

describe("format_date", () => {
  it.each([[undefined], [null], [""], ["not a date"]])("%j gives the empty text", (value) => {
    expect(format_date(value)).toBe("");
  });

  it("a timestamp gives day, short month and year", () => {
    const text = format_date("2024-03-05T10:00:00Z");
    expect(text).toContain("2024");
    expect(text).toContain("5");
    expect(text).toMatch(/Mar/);
  });
});

describe("format_date_time", () => {
  it("may break between the date and the time only", () => {
    const text = format_date_time("2026-12-15T04:11:00Z");
    const lines = text.split(/[ \t\n]/);
    expect(lines).toHaveLength(2);
    expect(lines[0]).toContain("2026");
    expect(lines[1]).toMatch(/\d:11/);
    expect(format_date_time(null)).toBe("");
  });
});
