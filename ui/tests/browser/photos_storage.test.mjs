// Photos from the object store with Load more, and the storage meter's clean-up of duplicates,
// in chromium against the stand-in.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, upload_file, use_world } from "./support.mjs";

const world = use_world();

const { api } = world;
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");

const upload = (token, name, bytes, mimeType) => upload_file(world.service, token, name, bytes, mimeType);

async function open_app(token) {
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token } });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor();
  return page;
}

test("Photos shows the pictures from the object store and Load more appends the next page", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  await upload(token, "sunrise.png", PIXEL, "image/png");
  await upload(token, "harbour.png", PIXEL, "image/png");
  const older = Array.from({ length: 50 }, (_, i) => ({ name: `old-${i}.png`, size: 1, capturedAt: new Date(Date.UTC(2019, 0, 1 + i)).toISOString() }));
  await control(world.service, "POST", "/files", { token, folderId: null, files: older });

  const page = await open_app(token);
  await page.getByRole("button", { name: "Photos", exact: true }).click();
  const tiles = page.locator(".ph-tile");
  await page.getByRole("button", { name: "Load more" }).waitFor();
  assert.equal(await tiles.count(), 50);
  const sunrise = page.getByRole("img", { name: "harbour.png" });
  await page.waitForFunction(() => {
    const img = document.querySelector('img[alt="harbour.png"]');
    return img && img.complete && img.naturalWidth === 1;
  });
  assert.ok((await sunrise.getAttribute("src")).startsWith(world.service.objectOrigin));
  const labels = await page.locator(".ph-head").allTextContents();
  assert.equal(labels[0], new Date().toLocaleDateString("en-US", { month: "long", year: "numeric" }));

  await page.getByRole("button", { name: "Load more" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".ph-tile").length === 52);
  assert.equal(await page.getByRole("button", { name: "Load more" }).count(), 0, "the last page ends the pager");
  assert.equal(await page.getByRole("img", { name: "old-0.png" }).count(), 1);
  await page.close();
});

test("meter, Clean up, Duplicates, Reclaim: the copies go to the Trash, which still counts, and the meter and usage line are read again", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", { pro: true, quota: 100_000 });
  const copy = Buffer.alloc(3000, 9);
  await upload(token, "scan.pdf", copy, "application/pdf");
  await upload(token, "scan (1).pdf", copy, "application/pdf");
  await upload(token, "scan (2).pdf", copy, "application/pdf");
  await upload(token, "notes.txt", Buffer.alloc(1000, 1), "text/plain");

  const page = await open_app(token);
  const meter = page.locator(".sm");
  const used = meter.locator(".sm-used b");
  await used.getByText("9.8 KB", { exact: true }).waitFor();
  assert.match(await meter.locator(".sm-free").textContent(), /^88 KB free$/);
  await meter.getByRole("button", { name: "Clean up" }).click();
  const dialog = page.getByRole("dialog", { name: "Free up space" });
  await dialog.getByText("9.8 KB of 98 KB used (10%).").waitFor();
  await dialog.getByRole("tab", { name: "Duplicates" }).click();
  await dialog.getByText("About 5.9 KB reclaimable across 1 set. The oldest copy in each set is kept.").waitFor();
  // The app renewed the token at start-up.
  const live = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "token_set").map((c) => c.args.token).pop());
  // A file added elsewhere meanwhile shows that both are read again.
  await upload(live, "other.txt", Buffer.alloc(1000, 2), "text/plain");
  await dialog.getByRole("button", { name: "Reclaim" }).click();

  await dialog.getByText("11 KB of 98 KB used (11%).").waitFor();
  await dialog.getByText("No duplicate files found.").waitFor();
  await used.getByText("11 KB", { exact: true }).waitFor();
  assert.equal(await meter.locator(".sm-free").textContent(), "87 KB free");
  const asked = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "plugin:dialog|message").map((c) => c.args));
  assert.equal(asked.length, 1);
  const trash = await api(live, "GET", "/storage/trash");
  assert.deepEqual(trash.files.map((f) => f.name).sort(), ["scan (1).pdf", "scan (2).pdf"]);
  await page.close();
});
