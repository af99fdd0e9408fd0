import { fileURLToPath } from "node:url";
import { defineConfig, loadEnv } from "vite";
import react from "@vitejs/plugin-react";
import { third_party_notices } from "./third_party_notices";

const here = fileURLToPath(new URL(".", import.meta.url));

// The service's address is compiled into the bundle (CMake passes its LUMEN_API_BASE). A bundle
// built without one would talk to whatever a fallback names, so the build stops instead.
function required_api_base(env: Record<string, string | undefined>): string {
  const base = env.VITE_API_BASE?.trim();
  if (!base) {
    throw new Error(
      "VITE_API_BASE is not set: the interface needs the service's API base " +
        "(e.g. VITE_API_BASE=http://127.0.0.1:47800/api npm run build; the CMake build passes LUMEN_API_BASE).",
    );
  }
  return base;
}

// The host embeds exactly what lands in the output folder: the page, one script, one style
// sheet, the application tile and the notices module. Nothing is inlined or copied besides.
export default defineConfig(({ mode }) => {
  required_api_base(loadEnv(mode, here, "VITE_"));
  return {
    plugins: [react(), third_party_notices()],
    publicDir: false,
    clearScreen: false,
    server: { host: "127.0.0.1", port: 1421, strictPort: true },
    build: {
      outDir: "dist",
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: { polyfill: false },
      target: "safari15",
      reportCompressedSize: false,
    },
  };
});
