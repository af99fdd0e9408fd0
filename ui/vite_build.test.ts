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
