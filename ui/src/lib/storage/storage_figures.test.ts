import { describe, expect, it } from "vitest";
import {
  METER_REST_COLOR,
  category_color,
  free_bytes,
  legend_entries,
  storage_bar,
  storage_ring_gradient,
  used_percent,
} from "./storage_figures";

describe("storage_bar", () => {
  it.each([
    [{ used: 50, limit: 0 }, 0, ""],
    [{ used: 0, limit: -5 }, 0, ""],
    [{ used: 79, limit: 100 }, 79, ""],
    [{ used: 80, limit: 100 }, 80, "warn"],
    [{ used: 94, limit: 100 }, 94, "warn"],
    [{ used: 95, limit: 100 }, 95, "over"],
    [{ used: 150, limit: 100 }, 100, "over"],
    [{ used: 1, limit: 3 }, 100 / 3, ""],
  ])("%o gives %d %% and class %j", (usage, percent, className) => {
    expect(storage_bar(usage)).toEqual({ percent, className });
  });
});

describe("usage figures", () => {
  it.each([
    [{ used: 0, limit: 0 }, 0, 0],
    [{ used: 10, limit: 0 }, 0, 0],
    [{ used: 1, limit: 3 }, 33, 2],
    [{ used: 995, limit: 1000 }, 100, 5],
    [{ used: 300, limit: 100 }, 100, 0],
  ])("%o is %d %% used with %d free", (usage, percent, free) => {
    expect([used_percent(usage), free_bytes(usage)]).toEqual([percent, free]);
  });
});

describe("storage_ring_gradient", () => {
  const ring = (entries: { key: string; bytes: number }[], limit: number) =>
    storage_ring_gradient(entries, limit, category_color, METER_REST_COLOR);

  it.each([
    ["a limit of 0", [{ key: "pdf", bytes: 10 }], 0, null],
    ["all categories empty", [{ key: "pdf", bytes: 0 }, { key: "image", bytes: 0 }], 100, null],
    [
      "25 + 25 of 100",
      [{ key: "pdf", bytes: 25 }, { key: "image", bytes: 25 }],
      100,
      "conic-gradient(var(--cat-pdf) 0% 25%, var(--cat-image) 25% 50%, var(--meter-rest) 50% 100%)",
    ],
    [
      "empty categories left out",
      [{ key: "pdf", bytes: 0 }, { key: "doc", bytes: 10 }, { key: "weird", bytes: 10 }],
      100,
      "conic-gradient(var(--cat-doc) 0% 10%, var(--cat-other) 10% 20%, var(--meter-rest) 20% 100%)",
    ],
    [
      "past the limit ends at the crossing category",
      [{ key: "pdf", bytes: 60 }, { key: "image", bytes: 60 }, { key: "doc", bytes: 5 }],
      100,
      "conic-gradient(var(--cat-pdf) 0% 60%, var(--cat-image) 60% 100%)",
    ],
    [
      "exactly full has no rest",
      [{ key: "other", bytes: 100 }],
      100,
      "conic-gradient(var(--cat-other) 0% 100%)",
    ],
    ["a third", [{ key: "pdf", bytes: 1 }], 3, "conic-gradient(var(--cat-pdf) 0% 33.333333333333336%, var(--meter-rest) 33.333333333333336% 100%)"],
    [
      "a tiny share without an exponent",
      [{ key: "pdf", bytes: 1 }],
      1e9,
      "conic-gradient(var(--cat-pdf) 0% 0.0000001%, var(--meter-rest) 0.0000001% 100%)",
    ],
  ])("%s", (_name, entries, limit, want) => {
    expect(ring(entries, limit)).toBe(want);
  });
});

describe("category colours and legend", () => {
  it("maps unknown keys to other", () => {
    expect(["pdf", "image", "doc", "other", "zip"].map(category_color)).toEqual([
      "var(--cat-pdf)",
      "var(--cat-image)",
      "var(--cat-doc)",
      "var(--cat-other)",
      "var(--cat-other)",
    ]);
  });

  it("the legend keeps only categories with bytes, in reply order", () => {
    const byType = [
      { key: "doc" as const, label: "Documents", count: 1, bytes: 5 },
      { key: "pdf" as const, label: "PDFs", count: 0, bytes: 0 },
      { key: "image" as const, label: "Images", count: 2, bytes: 9 },
    ];
    expect(legend_entries({ used: 14, byType }).map((e) => e.key)).toEqual(["doc", "image"]);
    expect(legend_entries(null)).toEqual([]);
  });

  // The used figure counts the Trash, which no category does: the legend and the ring must still
  // add up to it.
  it("what the categories leave of the used bytes shows as the Trash, last", () => {
    const byType = [{ key: "doc" as const, label: "Documents", count: 1, bytes: 5 }];
    const entries = legend_entries({ used: 26, byType });
    expect(entries.map((e) => [e.label, e.bytes])).toEqual([["Documents", 5], ["Trash", 21]]);
    expect(category_color(entries[1]!.key)).toBe("var(--cat-trash)");
    expect(storage_ring_gradient(entries, 100, category_color, METER_REST_COLOR)).toBe(
      "conic-gradient(var(--cat-doc) 0% 5%, var(--cat-trash) 5% 26%, var(--meter-rest) 26% 100%)",
    );
  });
});
