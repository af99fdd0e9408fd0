// A hostile service in chromium: a server of the test's own in front of the stand-in answers the
// folder listing with a body that never ends, or one that trickles a byte at a time, never idle
// but below the rate floor. My files must show its failure, and the page must keep answering
// while it waits.
import assert from "node:assert/strict";
import { createServer, request } from "node:http";
import { test } from "node:test";
import { control, use_world } from "./support.mjs";

// The page's pace, shortened so the trickle falls below the floor without a long test; the
// trickle comes faster than the idle limit, so only the floor stops it.
const PACE = { idle_ms: 1_500, window_ms: 3_000 };
const TRICKLE_EVERY_MS = 1_000;

// What the front does to every listing while a test sets it; every other request goes to the
// stand-in unchanged.
const front = { mode: null, replies: [] };

function endless(res) {
  const chunk = Buffer.from(`${JSON.stringify({ id: "f", name: "x.txt", size: 1, createdAt: "2026-01-01T00:00:00Z" })},`.repeat(500));
  const pump = () => {
    while (!res.destroyed && res.write(chunk));
  };
  res.write('{"folders":[],"files":[');
  res.on("drain", pump);
  pump();
}

function trickle(res) {
  res.write("{");
  const timer = setInterval(() => res.write(" "), TRICKLE_EVERY_MS);
  res.on("close", () => clearInterval(timer));
}

function hostile(req, res) {
  const reply = { mode: front.mode, bytes: 0, closed: false };
  front.replies.push(reply);
  res.writeHead(200, { "Content-Type": "application/json", "Access-Control-Allow-Origin": req.headers.origin ?? "*" });
  const write = res.write.bind(res);
  res.write = (chunk) => {
    reply.bytes += chunk.length;
    return write(chunk);
  };
  res.on("close", () => (reply.closed = true));
  (reply.mode === "endless" ? endless : trickle)(res);
}

async function start_front(service) {
  const target = new URL(service.apiBase);
  const server = createServer((req, res) => {
    if (front.mode && req.method === "GET" && req.url.startsWith(`${target.pathname}/storage/browse`)) return hostile(req, res);
    const upstream = request({ host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers }, (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    });
    upstream.on("error", () => res.destroy());
    req.pipe(upstream);
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  return {
    apiBase: `http://127.0.0.1:${server.address().port}${target.pathname}`,
    close: () => new Promise((done) => server.close(done).closeAllConnections()),
  };
}

const world = use_world({ front: start_front });

// Until `done` settles, the page is asked to evaluate every 200 ms; the slowest answer.
async function slowest_answer(page, done) {
  let settled = false;
  const watched = done.finally(() => (settled = true));
  let slowest = 0;
  while (!settled) {
    const asked = Date.now();
    await page.evaluate(() => 1);
    slowest = Math.max(slowest, Date.now() - asked);
    await new Promise((next) => setTimeout(next, 200));
  }
  await watched;
  return slowest;
}

for (const mode of ["trickle", "endless"]) {
  test(`a listing that is ${mode} ends in My files' failure and the page keeps answering`, { timeout: 60_000 }, async () => {
    const { token } = await control(world.service, "POST", "/accounts", {});
    front.mode = mode;
    front.replies = [];
    const page = await world.browser.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token }, __paceFigures: PACE });
    await page.goto(`${world.harness}?case=app`);
    const failed = page.getByRole("alert").filter({ hasText: "Could not browse." }).waitFor({ timeout: 30_000 });
    const slowest = await slowest_answer(page, failed);
    assert.ok(slowest < 1_000, `the page answered within a second (slowest ${slowest} ms)`);
    // The page stopped each reply itself: the connection closed while the front still had more.
    await new Promise((next) => setTimeout(next, 500));
    front.mode = null;
    assert.ok(front.replies.length > 0);
    for (const reply of front.replies) {
      assert.ok(reply.closed, "the reply was cancelled");
      if (mode === "endless") assert.ok(reply.bytes < 64 * 1024 * 1024, `read no further than its size (${reply.bytes} bytes sent)`);
    }
    await page.close();
  });
}
