import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The host embeds exactly what lands in the output folder: the page, one script, one style
// sheet, the application tile and the notices module. Nothing is inlined or copied besides.
export default defineConfig({
  plugins: [react()],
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
});
