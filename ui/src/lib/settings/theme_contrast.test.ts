// Text must be readable in both themes: 4.5:1 against the backgrounds it is drawn on. The pairs
// come from the theme's own tokens, and every text colour in the style sheets must be one of the
// tokens checked here, so a colour picked for the light theme cannot slip into the dark one.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname, "..", "..");
const THEME = readFileSync(join(__dirname, "theme.css"), "utf8");

function block(selector: string): Map<string, string> {
  const start = THEME.indexOf(`${selector} {`);
  if (start < 0) throw new Error(`no block ${selector}`);
  const body = THEME.slice(start, THEME.indexOf("}", start));
  return new Map([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

const LIGHT = block(":root");
const DARK = new Map([...LIGHT, ...block(':root[data-theme="dark"]')]);

function resolve(theme: Map<string, string>, name: string): string {
  let value = theme.get(name);
  for (let depth = 0; value?.startsWith("var(") && depth < 10; depth += 1) value = theme.get(value.slice(4, -1));
  if (value === undefined || !/^#[0-9a-f]{6}$/i.test(value)) throw new Error(`${name} is not a plain colour: ${value}`);
  return value;
}

function luminance(hex: string): number {
  const channel = (at: number): number => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(1) + 0.7152 * channel(3) + 0.0722 * channel(5);
}

function contrast(a: string, b: string): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high! + 0.05) / (low! + 0.05);
}

const TEXT = ["--text", "--muted", "--dim", "--primary-ink", "--red", "--danger-ink", "--amber-ink"];
const GROUNDS = ["--bg", "--surface", "--raised"];
// Text on a filled control: its own pair.
const FILLED: [string, string][] = [["#ffffff", "--danger-fill"], ["--lh-on-primary", "--brand"]];

describe.each([
  ["light", LIGHT],
  ["dark", DARK],
])("the %s theme", (_, theme) => {
  it.each(TEXT.flatMap((text) => GROUNDS.map((ground) => [text, ground])))("%s on %s reaches 4.5:1", (text, ground) => {
    expect(contrast(resolve(theme, text), resolve(theme, ground))).toBeGreaterThanOrEqual(4.5);
  });

  it.each(FILLED)("%s on %s reaches 4.5:1", (text, fill) => {
    const colour = (name: string): string => (name.startsWith("#") ? name : resolve(theme, name));
    expect(contrast(colour(text), colour(fill))).toBeGreaterThanOrEqual(4.5);
  });
});

it("the system theme while the desktop prefers dark is the dark theme", () => {
  const media = THEME.slice(THEME.indexOf("@media (prefers-color-scheme: dark)"));
  const system = new Map([...media.slice(0, media.indexOf("}")).matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
  expect(system).toEqual(block(':root[data-theme="dark"]'));
});

function style_sheets(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? style_sheets(join(folder, entry.name)) : entry.name.endsWith(".css") ? [join(folder, entry.name)] : [],
  );
}

// A rule that draws its own fixed background may pair its own text colour with it.
const OWN_PAIRS = [".titlebar .winbtn.close:hover", ".blocked-pill", ".btn.danger-fill"];
const TEXT_VALUES = new Set([...TEXT, "--lh-on-primary", "--lh-on-accent"].map((name) => `var(${name})`).concat(["inherit", "transparent", "currentColor"]));

it("every text colour of the style sheets is a checked token", () => {
  const strays = style_sheets(SRC).flatMap((file) =>
    [...readFileSync(file, "utf8").matchAll(/([^{}]*)\{([^}]*)\}/g)].flatMap(([, selector, body]) =>
      [...body!.matchAll(/(?:^|[;\s{])color:\s*([^;]+)/g)]
        .map((m) => m[1]!.trim())
        .filter((value) => !TEXT_VALUES.has(value) && !OWN_PAIRS.some((own) => selector!.includes(own)))
        .map((value) => `${selector!.trim()}: ${value}`),
    ),
  );
  expect(strays).toEqual([]);
});

// A placeholder is text drawn on a field, and the fields sit on the grounds checked above: without
// a rule of its own the engine's grey is used, which does not reach 4.5:1 on the light theme.
it("placeholders have a rule of their own in a checked text token", () => {
  const rules = style_sheets(SRC).flatMap((file) =>
    [...readFileSync(file, "utf8").replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/([^{}]*::placeholder[^{}]*)\{([^}]*)\}/g)].map(([, selector, body]) => ({
      selector: selector!.trim(),
      color: /(?:^|[;\s])color:\s*([^;]+)/.exec(body!)?.[1]?.trim(),
    })),
  );
  expect(rules.map((rule) => rule.selector)).toContain("::placeholder");
  const checked = TEXT.map((name) => `var(${name})`);
  expect(rules.filter((rule) => !checked.includes(rule.color ?? ""))).toEqual([]);
});
