import { describe, expect, it } from "vitest";
import { save_name, shown_name } from "./item_name";

describe("shown_name", () => {
  it.each([
    ["invoice\u202Efdp.exe", "invoice\uFFFDfdp.exe"],
    ["a\u202Ab\u202Bc\u202Cd\u202De", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"],
    ["\u2066x\u2067y\u2068z\u2069", "\uFFFDx\uFFFDy\uFFFDz\uFFFD"],
    ["تقرير.pdf", "تقرير.pdf"], // right-to-left letters themselves are left alone
    ["a\u2065b\u206Ac", "a\u2065b\u206Ac"], // neighbours of the ranges too
    // Zero-width characters and direction marks: "rep\u200B.pdf" would pass for "rep.pdf".
    ["rep\u200B.pdf", "rep\uFFFD.pdf"],
    ["a\u200Cb\u200Dc", "a\uFFFDb\uFFFDc"],
    ["a\u2060b\uFEFFc", "a\uFFFDb\uFFFDc"],
    ["a\u200Eb\u200Fc\u061Cd", "a\uFFFDb\uFFFDc\uFFFDd"],
    ["\u200F\u202Eabc\u200B\u2066.txt", "\uFFFD\uFFFDabc\uFFFD\uFFFD.txt"], // with the direction controls
    ["a\u200Ab\u2010c\u205Fd\u061Be\uFEFCf\uFF01", "a\u200Ab\u2010c\u205Fd\u061Be\uFEFCf\uFF01"], // their neighbours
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
    // The suggestion is shown as the name is, so it cannot pass for another.
    ["rep\u200B.pdf", "rep\uFFFD.pdf"],
    ["../invoice\u202Efdp.exe", "invoice\uFFFDfdp.exe"],
    ["\u200F..", "\uFFFD.."],
  ])("%j suggests %j", (name, suggested) => {
    expect(save_name(name)).toBe(suggested);
  });
});
