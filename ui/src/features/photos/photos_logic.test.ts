import { describe, expect, it } from "vitest";
import { UNDATED, group_by_month, month_label } from "./month_groups";
import { FIRST_PAGE, next_request, page_arrived, page_failed, page_started } from "./photo_pager";

const label = (iso: string) => new Date(iso).toLocaleDateString(undefined, { month: "long", year: "numeric" });
const item = (id: string, capturedAt?: unknown) => ({ id, name: `${id}.jpg`, mimeType: "image/jpeg", url: `u/${id}`, capturedAt }) as never;

describe("month grouping", () => {
  const march = "2024-03-15T12:00:00Z";
  const april = "2024-04-15T12:00:00Z";
  it.each([
    ["one month over two pages is one group", [[item("a", march), item("b", march)], [item("c", march)]], [[label(march), ["a", "b", "c"]]]],
    [
      "alternating months repeat a label",
      [[item("a", march), item("b", april), item("c", march)]],
      [[label(march), ["a"]], [label(april), ["b"]], [label(march), ["c"]]],
    ],
    [
      "missing or invalid capture times are Undated at their place",
      [[item("a", march), item("b"), item("c", "not a date"), item("d", null), item("e", april)]],
      [[label(march), ["a"]], [UNDATED, ["b", "c", "d"]], [label(april), ["e"]]],
    ],
  ])("%s", (_name, pages, want) => {
    const groups = group_by_month((pages as never[][]).flat() as { id: string; capturedAt?: unknown }[]);
    expect(groups.map((g) => [g.label, g.items.map((i) => i.id)])).toEqual(want);
  });

  it("labels a month in full with its year", () => {
    expect(month_label(march)).toMatch(/March/);
    expect(month_label(march)).toMatch(/2024/);
    expect(month_label("")).toBe(UNDATED);
  });
});

describe("photo pager", () => {
  const cursor = { ts: "2024-01-01T00:00:00.000Z", id: "p9" };
  it("asks for the first page without a cursor, then after the reply's cursor, and stops at the end", () => {
    let state = FIRST_PAGE;
    expect(next_request(state)).toBeNull();
    state = page_started(state);
    expect(next_request(state)).toBeUndefined();
    state = page_arrived(state, { items: [item("a", "2024-01-02")], nextCursor: cursor });
    expect([next_request(state), state.items.length, state.loadedOnce]).toEqual([cursor, 1, true]);
    state = page_arrived(page_started(state), { items: [item("b")], nextCursor: null });
    expect([next_request(state), state.ended, state.items.map((i) => i.id)]).toEqual([undefined, true, ["a", "b"]]);
  });

  it("a failed page keeps list and cursor, so the same page is asked again", () => {
    const before = page_arrived(page_started(FIRST_PAGE), { items: [item("a")], nextCursor: cursor });
    const after = page_failed(page_started(before), "Could not load your photos.");
    expect([after.items, next_request(after), after.error]).toEqual([before.items, cursor, "Could not load your photos."]);
    expect(page_started(after).error).toBeNull();
  });

  it("an empty first page with no cursor ends at once", () => {
    const state = page_arrived(page_started(FIRST_PAGE), { items: [], nextCursor: null });
    expect([state.ended, state.loadedOnce, state.items]).toEqual([true, true, []]);
  });
});
