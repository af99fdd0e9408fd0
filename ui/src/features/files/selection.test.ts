import { describe, expect, it } from "vitest";
import { all_selected, click_select, flip_select_all, shown_selected, type Selection } from "./selection";

const order = ["a", "b", "c", "d", "e"];
const state = (selected: string[], anchor: string | null): Selection => ({ selected: new Set(selected), anchor });
const plain = { ctrl: false, shift: false };
const ctrl = { ctrl: true, shift: false };
const shift = { ctrl: false, shift: true };
const both = { ctrl: true, shift: true };

describe("click_select", () => {
  it.each([
    ["a plain click selects alone", state(["a", "b"], "a"), "c", plain, ["c"], "c"],
    ["Ctrl adds and moves the anchor", state(["a"], "a"), "c", ctrl, ["a", "c"], "c"],
    ["Ctrl on a selected item removes it", state(["a", "c"], "a"), "c", ctrl, ["a"], "c"],
    ["Shift selects the range and keeps the anchor", state(["e"], "b"), "d", shift, ["b", "c", "d"], "b"],
    ["Shift works backwards", state([], "d"), "b", shift, ["b", "c", "d"], "d"],
    ["Ctrl+Shift adds the range", state(["e"], "a"), "b", both, ["a", "b", "e"], "a"],
    ["Shift without anchor selects just the item", state([], null), "c", shift, ["c"], "c"],
    ["Ctrl+Shift without anchor toggles", state(["a"], null), "c", both, ["a", "c"], "c"],
    ["Shift with an anchor no longer shown acts as a plain click", state(["zz"], "zz"), "c", shift, ["c"], "c"],
  ] as const)("%s", (_, before, id, keys, selected, anchor) => {
    const after = click_select(before, id, keys, order);
    expect([...after.selected].sort()).toEqual([...selected].sort());
    expect(after.anchor).toBe(anchor);
  });
});

describe("select-all and counting", () => {
  it("counts only shown ids, in list order", () => {
    expect(shown_selected(new Set(["gone", "c", "a"]), order)).toEqual(["a", "c"]);
  });

  it("is checked only when something is shown and all of it is selected", () => {
    expect(all_selected(new Set(), [])).toBe(false);
    expect(all_selected(new Set([...order, "gone"]), order)).toBe(true);
    expect(all_selected(new Set(["a"]), order)).toBe(false);
  });

  it("changing it empties a full selection, else selects every shown item", () => {
    expect([...flip_select_all(new Set(order), order)]).toEqual([]);
    expect([...flip_select_all(new Set(["a", "gone"]), order)]).toEqual(order);
  });
});
