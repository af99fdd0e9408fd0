// What the browser tests stand on: the stand-in service; the interface's real bundle (at "/")
// and the harness (at "/harness/"), both built against it and served on loopback; and Debian's
// chromium, headless and kept off the network.
import { spawn } from "node:child_process";
import { createHmac } from "node:crypto";
import { createReadStream } from "node:fs";
import { mkdtemp, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { chromium } from "playwright-core";
import { build } from "vite";

const here = fileURLToPath(new URL(".", import.meta.url));
const ui = resolve(here, "../..");
const repo = resolve(ui, "..");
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
    const file = join(folder, path.endsWith("/") ? join(path, "index.html") : path);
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

// The interface exactly as the host embeds it: its own Vite configuration, page and style sheets.
async function build_interface(out, api_base) {
  process.env.VITE_API_BASE = api_base;
  await build({
    root: ui,
    configFile: join(ui, "vite.config.ts"),
    logLevel: "warn",
    build: { outDir: out, emptyOutDir: true },
  });
}

async function build_harness(out, api_base) {
  process.env.VITE_API_BASE = api_base;
  process.env.VITE_WEB_HOST = api_base.replace(/\/api$/, "");
  await build({
    root: join(here, "harness"),
    configFile: false,
    logLevel: "warn",
    plugins: [react()],
    base: "./",
    build: { outDir: join(out, "harness"), emptyOutDir: true, target: "es2021" },
  });
}

// `front`, when given, puts a server of the test's own between the page and the stand-in: it is
// handed the stand-in and gives the API base the page is built against, and a close.
export async function start_world({ front } = {}) {
  const out = await mkdtemp(join(tmpdir(), "lumen-harness-"));
  const profile = await mkdtemp(join(tmpdir(), "lumen-chromium-"));
  const site = await serve_folder(out);
  const service = await start_service(site.origin);
  const before_service = front ? await front(service) : null;
  const api_base = before_service?.apiBase ?? service.apiBase;
  await build_interface(out, api_base);
  await build_harness(out, api_base);
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
  });
  const stop = async () => {
    await browser.close().catch(() => undefined);
    await before_service?.close();
    service.child.kill("SIGTERM");
    site.server.close();
    await rm(out, { recursive: true, force: true });
    await rm(profile, { recursive: true, force: true });
  };
  return { browser, origin: site.origin, harness: `${site.origin}/harness/`, service, stop };
}

// The world of one test file: started before its first test and stopped after its last, so its
// fields are there only inside the tests. `api` calls the stand-in's API as an account.
export function use_world(options) {
  const world = { api: (token, method, path, body) => api_call(world.service, token, method, path, body) };
  before(async () => Object.assign(world, await start_world(options)), { timeout: 120_000 });
  after(async () => world.stop?.());
  return world;
}

// A call to the stand-in's API as the account with `token`; an empty reply reads as null.
export async function api_call(service, token, method, path, body) {
  const res = await fetch(`${service.apiBase}${path}`, {
    method,
    headers: { Authorization: `Bearer ${token}`, ...(body === undefined ? {} : { "Content-Type": "application/json" }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return text ? JSON.parse(text) : null;
}

// A file uploaded as the app does: an upload address, the bytes to the object store, confirm.
export async function upload_file(service, token, name, bytes, mimeType, folderId = null) {
  const granted = await api_call(service, token, "POST", "/storage/upload-url", { folderId, mimeType, name, size: bytes.length });
  await fetch(granted.url, { method: "PUT", body: bytes, headers: { "Content-Type": mimeType } });
  return api_call(service, token, "POST", "/storage/confirm", { folderId, key: granted.key, name });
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

// The current six-digit code of a two-step account (RFC 6238: HMAC-SHA1, 30 s steps).
export function totp_code(secret, seconds = Date.now() / 1000) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const char of secret) bits += alphabet.indexOf(char).toString(2).padStart(5, "0");
  const key = Buffer.from(bits.match(/.{8}/g).map((byte) => parseInt(byte, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(seconds / 30)));
  const mac = createHmac("sha1", key).update(counter).digest();
  const offset = mac[mac.length - 1] & 15;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, "0");
}
