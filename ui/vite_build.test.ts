// @vitest-environment node
import type { ConfigEnv, UserConfig, UserConfigFnObject } from "vite";
import { afterEach, describe, expect, it, vi } from "vitest";
import config from "./vite.config";

afterEach(() => vi.unstubAllEnvs());

const resolve = (env: ConfigEnv): UserConfig => (config as UserConfigFnObject)(env);

// A build without the base would call whatever the bundle falls back to; it must stop instead.
describe("the interface's build", () => {
  it.each([
    ["missing", undefined],
    ["empty", ""],
    ["blank", "  "],
  ])("stops with a clear error when VITE_API_BASE is %s", (_, value) => {
    vi.stubEnv("VITE_API_BASE", value as string);
    if (value === undefined) delete process.env.VITE_API_BASE;
    expect(() => resolve({ command: "build", mode: "production" })).toThrow(/VITE_API_BASE/);
  });

  it("builds with the base it is given", () => {
    vi.stubEnv("VITE_API_BASE", "http://127.0.0.1:47800/api");
    expect(resolve({ command: "build", mode: "production" }).build?.outDir).toBe("dist");
  });
});

// The host embeds exactly these files; the notices chunk carries the licences of what shipped.
describe("the interface's bundle", () => {
  it("holds the page, one script, one style sheet, the tile and the notices module with React's licence", async () => {
    const { build } = await import("vite");
    const { mkdtempSync, readdirSync, readFileSync, rmSync } = await import("node:fs");
    const { tmpdir } = await import("node:os");
    const { join } = await import("node:path");
    const out = mkdtempSync(join(tmpdir(), "lumen-ui-"));
    try {
      vi.stubEnv("VITE_API_BASE", "http://127.0.0.1:47800/api");
      await build({ root: __dirname, logLevel: "silent", build: { outDir: out, emptyOutDir: true } });
      const assets = readdirSync(join(out, "assets")).sort();
      expect(readdirSync(out).sort()).toEqual(["assets", "index.html"]);
      expect(assets).toHaveLength(4);
      for (const pattern of [/^128x128-[\w-]+\.png$/, /^index-[\w-]+\.css$/, /^index-[\w-]+\.js$/, /^third-party-notices-[\w-]+\.js$/]) {
        expect(assets.filter((name) => pattern.test(name))).toHaveLength(1);
      }
      const notices = readFileSync(join(out, "assets", assets.find((name) => name.startsWith("third-party-notices-"))!), "utf8");
      expect(notices).toContain("react 18.3.1 (MIT)");
      expect(notices).toContain("Permission is hereby granted, free of charge");
      expect(notices).not.toContain("__LUMEN_THIRD_PARTY_NOTICES__");
      const script = readFileSync(join(out, "assets", assets.find((name) => /^index-.*\.js$/.test(name))!), "utf8");
      expect(script).not.toContain("Permission is hereby granted, free of charge");
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  }, 120_000);

  it.each([
    ["/x/node_modules/react/cjs/react.production.min.js", "/x/node_modules/react"],
    ["\0/x/node_modules/@scope/pkg/index.js?commonjs-exports", "/x/node_modules/@scope/pkg"],
    ["/x/node_modules/a/node_modules/b/lib.js", "/x/node_modules/a/node_modules/b"],
    ["/x/ui/src/main.tsx", null],
    ["\0vite/preload-helper.js", null],
  ])("finds the package of %s", async (id, root) => {
    const { package_root } = await import("./third_party_notices");
    expect(package_root(id)).toBe(root);
  });
});
