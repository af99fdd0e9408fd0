// What the browser tests stand on: the stand-in service, the harness built against it and
// served on loopback, and Debian's chromium, headless and kept off the network.
import { spawn } from "node:child_process";
import { createReadStream } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";
import { build } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));
const repo = resolve(here, "../../..");
const CHROMIUM = process.env.LUMEN_CHROMIUM ?? "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };

// Serves a folder on 127.0.0.1; the files may arrive after the server has started.
async function serve_folder(folder) {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
    const file = join(folder, path === "/" ? "index.html" : path);
    const found = file.startsWith(folder) && (await stat(file).catch(() => null))?.isFile();
    if (!found) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return { server, origin: `http://127.0.0.1:${server.address().port}` };
}

async function start_service(page_origin) {
  const child = spawn(process.execPath, ["--import", "tsx", "testing/service/src/main.ts", "--port", "0"], {
    cwd: repo,
    env: { ...process.env, LUMEN_SERVICE_EXTRA_ORIGIN: page_origin },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const first = await new Promise((done, fail) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", done);
    child.once("exit", (code) => fail(new Error(`stand-in ended early (${code})`)));
  });
  child.stdout.resume();
  return { child, ...JSON.parse(first) };
}

async function build_harness(out, api_base) {
  process.env.VITE_API_BASE = api_base;
  await build({
    root: join(here, "harness"),
    configFile: false,
    logLevel: "warn",
    plugins: [react()],
    base: "./",
    build: { outDir: out, emptyOutDir: true, target: "es2021" },
  });
}

export async function start_world() {
  const out = await mkdtemp(join(tmpdir(), "lumen-harness-"));
  const profile = await mkdtemp(join(tmpdir(), "lumen-chromium-"));
  const site = await serve_folder(out);
  const service = await start_service(site.origin);
  await build_harness(out, service.apiBase);
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  const stop = async () => {
    await browser.close().catch(() => undefined);
    service.child.kill("SIGTERM");
    site.server.close();
    await rm(out, { recursive: true, force: true });
    await rm(profile, { recursive: true, force: true });
  };
  return { browser, origin: site.origin, service, stop };
}

export async function control(service, method, path, body) {
  const res = await fetch(`${service.controlBase}${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${await res.text()}`);
  return res.status === 204 ? null : res.json();
}
