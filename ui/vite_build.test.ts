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
      expect(notices).toContain("nlohmann-json (MIT; compiled in)");
      expect(notices).toContain("libcurl (curl; linked)");
      const script = readFileSync(join(out, "assets", assets.find((name) => /^index-.*\.js$/.test(name))!), "utf8");
      expect(script).not.toContain("Permission is hereby granted, free of charge");
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  }, 120_000);

  it("has a notice for every library the program's build compiles in or links", async () => {
    const { readFileSync, readdirSync } = await import("node:fs");
    const { join } = await import("node:path");
    const { HOST_COMPONENTS } = await import("./host_notices");
    const repo = join(__dirname, "..");
    const build_files = (folder: string): string[] =>
      readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
        const path = join(folder, entry.name);
        if (entry.isDirectory()) return ["node_modules", "tests", "build", ".git"].includes(entry.name) ? [] : build_files(path);
        return entry.name === "CMakeLists.txt" || entry.name.endsWith(".cmake") ? [path] : [];
      });
    const used = new Set<string>();
    for (const file of ["core", "src", "config"].flatMap((folder) => build_files(join(repo, folder))).concat(join(repo, "CMakeLists.txt"))) {
      const text = readFileSync(file, "utf8");
      for (const [, name] of text.matchAll(/find_package\((\w+)/g)) used.add(name!);
      for (const [, names] of text.matchAll(/pkg_check_modules\(\w+ REQUIRED IMPORTED_TARGET ([^)]+)\)/g)) names!.split(/\s+/).forEach((n) => used.add(n));
      if (/blake3/i.test(text)) used.add("blake3");
    }
    // The build's own tools, and the C library's threads.
    for (const tool of ["PkgConfig", "Threads", "GTest"]) used.delete(tool);
    const noticed = new Set(HOST_COMPONENTS.flatMap((c) => c.buildNames));
    expect([...used].filter((name) => !noticed.has(name))).toEqual([]);
    expect(used.size).toBeGreaterThan(10);
  });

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
