// The list as a person sees it in chromium against the stand-in: names readable at every window
// size, no rows of another folder under the breadcrumb, and a lost session noticed.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { join } from "node:path";
import { api_call, control, upload_file, start_world } from "./support.mjs";

let world;
before(async () => {
  world = await start_world();
}, { timeout: 120_000 });
after(async () => world?.stop());

const api = (token, method, path, body) => api_call(world.service, token, method, path, body);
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
