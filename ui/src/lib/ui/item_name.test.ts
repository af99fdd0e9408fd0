import { describe, expect, it } from "vitest";
import { save_name, shown_name } from "./item_name";

describe("shown_name", () => {
  it.each([
    ["invoice\u202Efdp.exe", "invoice\uFFFDfdp.exe"],
    ["a\u202Ab\u202Bc\u202Cd\u202De", "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"],
    ["\u2066x\u2067y\u2068z\u2069", "\uFFFDx\uFFFDy\uFFFDz\uFFFD"],
    ["تقرير.pdf", "تقرير.pdf"], // right-to-left letters themselves are left alone
    ["a\u2065b\u206Ac", "a\uFFFDb\uFFFDc"], // the rest of that block shows nothing either
    // Zero-width characters and direction marks: "rep\u200B.pdf" would pass for "rep.pdf".
    ["rep\u200B.pdf", "rep\uFFFD.pdf"],
    ["a\u200Cb\u200Dc", "a\uFFFDb\uFFFDc"],
    ["a\u2060b\uFEFFc", "a\uFFFDb\uFFFDc"],
    ["a\u200Eb\u200Fc\u061Cd", "a\uFFFDb\uFFFDc\uFFFDd"],
    ["\u200F\u202Eabc\u200B\u2066.txt", "\uFFFD\uFFFDabc\uFFFD\uFFFD.txt"], // with the direction controls
    ["a\u200Ab\u2010c\u205Fd\u061Be\uFEFCf\uFF01", "a\u200Ab\u2010c\u205Fd\u061Be\uFEFCf\uFF01"], // their neighbours
    // Every other code point that shows nothing, and the Hangul fillers: four more "rep.pdf".
    ["re\u00ADp.pdf", "re\uFFFDp.pdf"],
    ["re\u034Fp\u180E.pdf", "re\uFFFDp\uFFFD.pdf"],
    ["rep\u2063\u206F.pdf", "rep\uFFFD\uFFFD.pdf"],
    ["rep\u{E0001}\u{E0070}\u{E007F}.pdf", "rep\uFFFD\uFFFD\uFFFD.pdf"],
    ["rep\u3164.pdf", "rep\uFFFD.pdf"],
    ["\u115F\u1160rep\uFFA0.pdf", "\uFFFD\uFFFDrep\uFFFD.pdf"],
    ["a\uFE0Fb\u{E0100}c\u2064d", "a\uFFFDb\uFFFDc\uFFFDd"],
    // Emoji keep the selector and joiner they are written with; nowhere else do those show.
    ["\u2764\uFE0F.jpg", "\u2764\uFE0F.jpg"],
    ["\u{1F469}\u{1F3FD}\u200D\u{1F4BB} and \u2764\uFE0F\u200D\u{1F525}.png", "\u{1F469}\u{1F3FD}\u200D\u{1F4BB} and \u2764\uFE0F\u200D\u{1F525}.png"],
    ["rep\uFE0F.pdf", "rep\uFFFD.pdf"],
    ["1\uFE0F\u20E3 \u{1F600}\u200Dx \u200D\u{1F600}", "1\uFFFD\u20E3 \u{1F600}\uFFFDx \uFFFD\u{1F600}"],
    ["\u00ACa\u00AEb\u034Ec\u180Dd\u{E0080}\u3163\uFFA1", "\u00ACa\u00AEb\u034Ec\uFFFDd\uFFFD\u3163\uFFA1"],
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
