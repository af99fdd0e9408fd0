// The list as a person sees it in chromium against the stand-in: names readable at every window
// size, no rows of another folder under the breadcrumb, and a lost session noticed.
import assert from "node:assert/strict";
import { test } from "node:test";
import { join } from "node:path";
import { control, upload_file, use_world } from "./support.mjs";

const world = use_world();

const { api } = world;
const folder = (token, name, parentId) => api(token, "POST", "/storage/folders", parentId ? { name, parentId } : { name });
const row = (page, name) => page.locator(".flist .frow.item").filter({ has: page.getByText(name, { exact: true }) });

async function open_app(token, size = { width: 1280, height: 800 }, extra = {}) {
  const page = await world.browser.newPage();
  await page.setViewportSize(size);
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token }, ...extra });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor();
  return page;
}

// Set LUMEN_SHOTS to a folder to keep a picture of each window size for a person to look at.
async function shot(page, name) {
  if (process.env.LUMEN_SHOTS) await page.screenshot({ path: join(process.env.LUMEN_SHOTS, name) });
}

test("with a row selected the name stays readable at the default and the smallest window", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  await folder(token, "Quarterly reports");
  await upload_file(world.service, token, "budget-2026-final.xlsx", Buffer.from("x"), "application/vnd.ms-excel");
  const page = await open_app(token, { width: 1160, height: 780 });
  await row(page, "budget-2026-final.xlsx").click();
  await page.locator(".rail").waitFor();
  for (const size of [{ width: 1160, height: 780 }, { width: 1000, height: 700 }, { width: 900, height: 600 }]) {
    await page.setViewportSize(size);
    const widths = await page.locator(".flist .frow .name-cell").evaluateAll((cells) => cells.map((cell) => cell.getBoundingClientRect().width));
    assert.ok(widths.length >= 3 && widths.every((w) => w >= 120), `name cells at ${size.width}: ${widths}`);
    // The header's Name button takes clicks: nothing of another column lies over it.
    const name = page.getByRole("button", { name: /^Name/ });
    const box = await name.boundingBox();
    const hit = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.closest("button")?.textContent ?? null, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
    assert.match(hit ?? "", /^Name/, `Name header reachable at ${size.width}`);
    await shot(page, `list-${size.width}x${size.height}.png`);
  }
  await page.getByRole("button", { name: /^Name/ }).click();
  await page.getByRole("button", { name: "Name ↓" }).waitFor();
  await page.close();
});

test("right after opening a big folder nothing of the parent can be selected or added to", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const big = await folder(token, "Big");
  for (const name of ["a.txt", "b.txt"]) await upload_file(world.service, token, name, Buffer.from(name), "text/plain");
  await control(world.service, "POST", "/files", { token, folderId: big.id, files: Array.from({ length: 300 }, (_, i) => ({ name: `f${i}.bin`, size: 0 })) });
  const page = await open_app(token);
  await row(page, "a.txt").waitFor();
  await control(world.service, "POST", "/faults", { path: "/api/storage/browse", method: "GET", delayMs: 1_500 });
  await page.getByRole("button", { name: "Big", exact: true }).click();
  assert.equal(await page.locator(".flist .frow.item").count(), 0, "the parent's rows are gone");
  assert.equal(await page.getByRole("checkbox", { name: "Select all" }).count(), 0);
  assert.ok(await page.getByRole("button", { name: "New folder" }).isDisabled());
  assert.ok(await page.getByRole("button", { name: "Upload" }).isDisabled());
  await page.getByRole("checkbox", { name: "Select all" }).check();
  assert.equal(await page.getByRole("toolbar", { name: "Selection" }).locator(".bulk-count").textContent(), "300 selected");
  await page.close();
});

test("a folder whose listing fails shows the failure in the list, and New folder waits", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  await folder(token, "Work");
  await upload_file(world.service, token, "top.txt", Buffer.from("t"), "text/plain");
  const page = await open_app(token);
  await row(page, "top.txt").waitFor();
  await control(world.service, "POST", "/faults", { path: "/api/storage/browse", method: "GET", status: 500, body: { statusCode: 500, message: "Browse is down" } });
  await page.getByRole("button", { name: "Work", exact: true }).click();
  await page.getByRole("alert").filter({ hasText: "Browse is down" }).waitFor();
  await shot(page, "listing-failed.png");
  assert.equal(await row(page, "top.txt").count(), 0);
  assert.ok(await page.getByRole("button", { name: "New folder" }).isDisabled());
  await page.getByRole("button", { name: "Try again" }).click();
  await page.locator(".empty-state", { hasText: "This folder is empty" }).waitFor();
  assert.ok(await page.getByRole("button", { name: "New folder" }).isEnabled());
  await page.close();
});

test("a token revoked elsewhere signs the window out and asks for the remembered email's password", { timeout: 60_000 }, async () => {
  const { token, email } = await control(world.service, "POST", "/accounts", {});
  await upload_file(world.service, token, "mine.txt", Buffer.from("m"), "text/plain");
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript(({ token, email }) => {
    window.__hostModel = { token };
    localStorage.setItem("lh:si:email", email);
  }, { token, email });
  await page.goto(`${world.harness}?case=app`);
  await row(page, "mine.txt").waitFor();
  const live = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "token_set").map((c) => c.args.token).pop());
  await api(live, "POST", "/auth/desktop/refresh");
  await page.getByTitle("Refresh").click();
  const dialog = page.getByRole("dialog", { name: "Sign in" });
  await dialog.waitFor();
  assert.equal(await dialog.getByRole("textbox", { name: "Email" }).inputValue(), email);
  await shot(page, "session-ended.png");
  await page.getByText("Sign in to see your Lumenhold Drive.").waitFor();
  assert.equal(await page.locator(".toast", { hasText: "Unauthorized" }).count(), 0);
  await page.close();
});

test("the start-up renewal revoking the token under the first listing goes unnoticed", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  await upload_file(world.service, token, "first.txt", Buffer.from("f"), "text/plain");
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token } });
  // The first listing reaches the service only once the renewal has revoked the token it carries,
  // and the renewal's answer reaches the page only after that listing was refused.
  let revoked;
  const revoked_now = new Promise((done) => (revoked = done));
  let refused;
  const refused_now = new Promise((done) => (refused = done));
  await page.route("**/api/auth/desktop/refresh", async (route) => {
    const response = await route.fetch();
    revoked();
    await refused_now;
    await route.fulfill({ response });
  });
  let first = true;
  await page.route("**/api/storage/browse*", async (route) => {
    if (!first) return route.continue();
    first = false;
    await revoked_now;
    const response = await route.fetch();
    await route.fulfill({ response });
    refused();
  });
  const { head } = await control(world.service, "GET", `/log?after=${Number.MAX_SAFE_INTEGER}`);
  await page.goto(`${world.harness}?case=app`);
  await row(page, "first.txt").waitFor();
  const log = await control(world.service, "GET", `/log?origin=api&after=${head}`);
  const browses = log.entries.filter((e) => e.path.startsWith("/api/storage/browse")).map((e) => e.status);
  assert.deepEqual(browses.slice(0, 2), [401, 200], "the race took place");
  await page.waitForTimeout(300);
  assert.equal(await page.locator(".toast").count(), 0, "no toast");
  assert.equal(await page.getByRole("dialog").count(), 0);
  await page.close();
});
