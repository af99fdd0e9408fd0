import { describe, expect, it } from "vitest";
import { save_name, shown_name } from "./item_name";

describe("shown_name", () => {
  it.each([
    ["invoice\u202Efdp.exe", "invoice\uFFFDfdp.exe"],
    ["a\u202Ab\u202Bc\u202Cd\u202De", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"],
    ["\u2066x\u2067y\u2068z\u2069", "\uFFFDx\uFFFDy\uFFFDz\uFFFD"],
    ["تقرير.pdf", "تقرير.pdf"], // right-to-left letters themselves are left alone
    ["a\u200Fb\u2065c\u206Ad", "a\u200Fb\u2065c\u206Ad"], // neighbours of the ranges too
  ])("%j is shown as %j", (name, shown) => {
    expect(shown_name(name)).toBe(shown);
  });
});

describe("save_name", () => {
  it.each([
    ["report.pdf", "report.pdf"],
    ["../../.bashrc", ".bashrc"],
    ["/etc/passwd", "passwd"],
    ["docs/", ""],
    ["a/..", ""],
    [".", ""],
    ["back\\slash.txt", "back\\slash.txt"],
  ])("%j suggests %j", (name, suggested) => {
    expect(save_name(name)).toBe(suggested);
  });
});
