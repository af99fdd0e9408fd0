// The interface's file list at two sizes: in headless chromium against the stand-in, signed in on
// My files, open a folder of 1,000 and one of 10,000 files, change the sort, and select all; best
// of three for each step. Prints the times and the 10,000 / 1,000 ratio of their sums. Targets:
// ratio <= 3, and every step under 300 ms at 10,000.
// Run from the repository: bench/ui-list.sh (after scripts/setup).
import { control, start_world } from "../ui/tests/browser/support.mjs";
import { open_signed_in } from "./ui_page.mjs";

const SIZES = process.env.UI_LIST_SIZES ? process.env.UI_LIST_SIZES.split(",").map(Number) : [1_000, 10_000];
const RUNS = 3;
// The interface waits this long after a navigation before it loads the list, so that a burst of
// clicks or keystrokes loads once; it is part of what a person sees, so it stays in the open time.
const LOAD_DELAY_MS = 200;

const world = await start_world();
try {
  const { token } = await control(world.service, "POST", "/accounts", { quota: 1e12 });
  const mkdir = async (name) => {
    const res = await fetch(`${world.service.apiBase}/storage/folders`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name }),
    });
    if (!res.ok) throw new Error(`POST /storage/folders: ${res.status}`);
    return res.json();
  };
  // Shuffled names and sizes, so that neither the reply's order nor any sort is free.
  for (const size of SIZES) {
    const folder = await mkdir(`Bench ${size}`);
    const order = Array.from({ length: size }, (_, i) => i).sort(() => Math.random() - 0.5);
    const files = order.map((i) => ({ name: `item ${String(i).padStart(5, "0")}.txt`, size: 1 + ((i * 7919) % 977) }));
    await control(world.service, "POST", "/files", { token, folderId: folder.id, files });
  }

  const page = await open_signed_in(world, token);

  // Wall time from the action to the first frame that shows its result.
  async function timed(action, shown, arg) {
    const start = performance.now();
    await action();
    await page.waitForFunction(shown, arg, { polling: "raf", timeout: 30_000 });
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    return performance.now() - start;
  }

  const results = {};
  for (const size of SIZES) {
    const best = { open: Infinity, sort: Infinity, selectAll: Infinity };
    for (let run = 0; run < RUNS; run++) {
      await page.getByRole("button", { name: "My files", exact: true }).first().click();
      await page.getByRole("button", { name: `Bench ${size}`, exact: true }).waitFor();
      // The table counts its rows (header included): the folder's own listing, not the root's
      // rows still on screen until the load lands.
      best.open = Math.min(best.open, await timed(
        () => page.getByRole("button", { name: `Bench ${size}`, exact: true }).click(),
        (n) => document.querySelector(".flist")?.getAttribute("aria-rowcount") === String(n + 1),
        size,
      ));
      best.sort = Math.min(best.sort, await timed(
        () => page.getByRole("button", { name: /^Size/ }).click(),
        () => document.querySelector(".flist .fhead")?.textContent?.includes("Size ↑"),
      ));
      best.selectAll = Math.min(best.selectAll, await timed(
        () => page.getByRole("checkbox", { name: "Select all" }).check(),
        (n) => document.querySelector(".bulk-count")?.textContent === `${n} selected`,
        size,
      ));
      await page.getByRole("checkbox", { name: "Select all" }).uncheck();
      await page.getByRole("button", { name: /^Name/ }).click();
      await page.waitForFunction(() => document.querySelector(".flist .fhead")?.textContent?.includes("Name ↑"));
    }
    results[size] = best;
    const fmt = (ms) => `${ms.toFixed(0)} ms`;
    console.log(`ui-list ${size} items: open ${fmt(best.open)} (of which ${LOAD_DELAY_MS} ms load delay), sort ${fmt(best.sort)}, select all ${fmt(best.selectAll)}`);
  }
  const sum = (r) => r.open + r.sort + r.selectAll;
  const [small, large] = SIZES.map((size) => results[size]);
  console.log(`ui-list time ratio (${SIZES[1]} / ${SIZES[0]}): ${(sum(large) / sum(small)).toFixed(2)} (target <= 3)`);
  const slowest = Math.max(large.open, large.sort, large.selectAll);
  console.log(`ui-list slowest step at ${SIZES[1]}: ${slowest.toFixed(0)} ms (target < 300 ms)`);
} finally {
  await world.stop();
}
