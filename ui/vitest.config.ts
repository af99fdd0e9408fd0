import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Unit tests sit beside the code; the browser tests under tests/browser run in chromium instead.
export default defineConfig({
  plugins: [react()],
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}", "vite_build.test.ts"],
    // The build requires the base (vite.config.ts); tests run against the stand-in's default port.
    env: { VITE_API_BASE: "http://127.0.0.1:47800/api" },
    restoreMocks: true,
  },
});
