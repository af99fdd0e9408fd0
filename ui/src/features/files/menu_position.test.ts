import { expect, it } from "vitest";
import { menu_anchor, menu_position } from "./menu_position";

it.each([
  ["12 items 100 px above the bottom move up so 420 px fit", 300, 700, 12, { left: 300, top: 800 - 420 }],
  ["10 px short of the right edge starts 200 px from it", 1190, 50, 3, { left: 1000, top: 50 }],
  ["room enough stays at the pointer", 40, 60, 4, { left: 40, top: 60 }],
] as const)("%s", (_, x, y, items, expected) => {
  expect(menu_position(x, y, items, 1200, 800)).toEqual(expected);
});

it("a keyboard press opens at the button", () => {
  expect(menu_anchor(0, 0, { left: 100, top: 50, height: 28 })).toEqual({ x: 124, y: 78 });
  expect(menu_anchor(0, 0, { left: 100, top: 50, height: 60 })).toEqual({ x: 124, y: 82 });
  expect(menu_anchor(5, 0, { left: 100, top: 50, height: 28 })).toEqual({ x: 5, y: 0 });
});
