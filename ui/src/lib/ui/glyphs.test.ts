// The window's fonts are whatever the desktop has; many lack emoji and the media-control symbols,
// which then show as empty boxes. Pictures come from the icon set, never from such characters.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, it } from "vitest";

const SRC = join(__dirname, "../..");
// Emoji and pictographs, the media controls (⏩–⏺), and the variation selector that asks for emoji.
const RISKY = /[\u{1F000}-\u{1FAFF}\u{23E9}-\u{23FA}\u{2B50}\u{2B55}\u{FE0F}]/u;

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(tsx?|css)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

it("no source of the interface draws a picture with a character the desktop's fonts may lack", () => {
  const found = sources(SRC).flatMap((path) =>
    readFileSync(path, "utf8")
      .split("\n")
      .flatMap((line, index) => (RISKY.test(line) ? [`${relative(SRC, path)}:${index + 1}: ${line.trim()}`] : [])),
  );
  expect(found).toEqual([]);
});
