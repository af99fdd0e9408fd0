// The interface's pieces in a real browser engine: the theme on the real bundle, stacked dialogs,
// icons, and the REST client against the stand-in service.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, use_world } from "./support.mjs";

const world = use_world();

async function open_case(name, init) {
  const page = await world.browser.newPage();
  if (init) await page.addInitScript(init.script, init.arg);
  await page.goto(`${world.harness}?case=${name}`);
  return page;
}

// The colours a page gets from the tokens once every style sheet of the bundle has applied.
function theme_colours() {
  const probe = document.createElement("div");
  probe.style.cssText = "background: var(--bg); color: var(--text); border: 1px solid var(--ghost)";
  document.body.append(probe);
  const style = getComputedStyle(probe);
  const seen = {
    scheme: getComputedStyle(document.documentElement).colorScheme,
    bg: style.backgroundColor,
    text: style.color,
    ghost: style.borderTopColor,
  };
  probe.remove();
  return seen;
}

const LIGHT = { scheme: "light", bg: "rgb(246, 247, 249)", text: "rgb(21, 24, 29)", ghost: "rgba(47, 65, 89, 0.07)" };
const DARK = { scheme: "dark", bg: "rgb(14, 17, 22)", text: "rgb(232, 235, 240)", ghost: "rgba(154, 168, 188, 0.1)" };

for (const [stored, system, want] of [
  ["light", "dark", LIGHT],
  ["dark", "light", DARK],
]) {
  test(`the real bundle with theme ${stored} under a ${system} system preference is ${want.scheme}`, { timeout: 30_000 }, async () => {
    const page = await world.browser.newPage();
    await page.emulateMedia({ colorScheme: system });
    await page.addInitScript((theme) => localStorage.setItem("lh:theme", theme), stored);
    await page.goto(`${world.origin}/`);
    await page.waitForFunction(() => document.documentElement.dataset.theme !== undefined);
    assert.deepEqual(await page.evaluate(theme_colours), want);
    await page.close();
  });
}

test("data-theme system follows the system's preference live", { timeout: 30_000 }, async () => {
  const page = await world.browser.newPage();
  await page.emulateMedia({ colorScheme: "light" });
  await page.addInitScript(() => localStorage.setItem("lh:theme", "system"));
  await page.goto(`${world.origin}/`);
  assert.deepEqual(await page.evaluate(theme_colours), LIGHT);
  await page.emulateMedia({ colorScheme: "dark" });
  assert.deepEqual(await page.evaluate(theme_colours), DARK);
  await page.close();
});

test("with two dialogs stacked, Escape and Tab act only on the top one", { timeout: 30_000 }, async () => {
  const page = await open_case("dialogs");
  const focused = () => page.evaluate(() => document.activeElement?.id ?? "");
  await page.click("#open-outer");
  assert.equal(await focused(), "name");
  await page.focus("#open-inner");
  await page.keyboard.press("Enter");
  assert.equal(await focused(), "inner-cancel");
  const walk = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press("Tab");
    walk.push(await focused());
  }
  assert.deepEqual(walk, ["inner-ok", "inner-cancel", "inner-ok"]);
  await page.keyboard.press("Shift+Tab");
  assert.equal(await focused(), "inner-cancel");
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("dialog").count(), 1);
  assert.equal(await page.getByRole("dialog", { name: "Settings" }).count(), 1);
  assert.equal(await focused(), "open-inner");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "outer-done");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "name");
  await page.keyboard.press("Escape");
  assert.equal(await page.getByRole("dialog").count(), 0);
  assert.equal(await focused(), "open-outer");
  await page.close();
});

test("the icons render: 27 drawings, stroked in the text colour", { timeout: 30_000 }, async () => {
  const page = await open_case("icons");
  const icons = await page.$$eval("#icons svg", (all) =>
    all.map((svg) => {
      const box = svg.getBBox();
      const shape = svg.querySelector("path, circle, rect");
      return { name: svg.dataset.icon, width: box.width, height: box.height, stroke: getComputedStyle(shape).stroke };
    }),
  );
  assert.equal(icons.length, 27);
  for (const icon of icons) {
    assert.ok(icon.width > 4 && icon.height > 1, `${icon.name} draws nothing`);
    assert.ok(icon.stroke === "rgb(200, 0, 0)" || icon.name === "more", `${icon.name} stroke ${icon.stroke}`);
  }
  await page.close();
});

test("the REST client reads a folder listing from the service with CORS and the Bearer token", { timeout: 30_000 }, async () => {
  const account = await control(world.service, "POST", "/accounts", {});
  const tricky = '<img src=x onerror="window.__pwned=1">Taxes';
  const made = await fetch(`${world.service.apiBase}/storage/folders`, {
    method: "POST",
    headers: { Authorization: `Bearer ${account.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ name: tricky }),
  });
  assert.equal(made.status < 300, true, `folder not made: ${made.status}`);
  const page = await open_case("listing", {
    script: (token) => (window.__hostModel = { token }),
    arg: account.token,
  });
  await page.waitForSelector("#listing, #failure");
  const failure = await page.locator("#failure").allTextContents();
  assert.deepEqual(failure, []);
  assert.deepEqual(await page.locator("#listing li.folder").allTextContents(), [tricky]);
  assert.equal(await page.locator("#listing img").count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const calls = await page.evaluate(() => window.__hostCalls.map((call) => call.cmd));
  assert.ok(calls.includes("token_get"));
  const log = await control(world.service, "GET", `/log?token=${encodeURIComponent(account.token)}`);
  const browse = (log.entries ?? log).find((entry) => entry.path?.startsWith("/api/storage/browse"));
  assert.ok(browse, "the service saw no browse request");
  assert.equal(browse.headers.authorization, `Bearer ${account.token}`);
  assert.equal(browse.path, "/api/storage/browse");
  await page.close();
});

test("without a token the service's refusal reaches the page as text", { timeout: 30_000 }, async () => {
  const page = await open_case("listing");
  await page.waitForSelector("#listing, #failure");
  // Reaching the service's own refusal (and not the offline text) shows the reply was readable
  // across origins; no token went out, since the host holds none.
  const text = await page.locator("#failure").textContent();
  assert.ok(text && !text.startsWith("Could not reach") && !text.includes("offline"), `got ${text}`);
  await page.close();
});
