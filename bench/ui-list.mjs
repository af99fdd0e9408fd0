// The interface's file list and grid at two sizes: in headless chromium against the stand-in,
// signed in on My files, open a folder of 1,000 and one of 10,000 files, change the sort, and
// select all; then the same folders in the grid: switch to it, open the folder with the grid on,
// and select all with Ctrl+A. Best of three for each step. Prints the times and, for each view,
// the 10,000 / 1,000 ratio of their sums. Targets: ratio <= 3, and every step under 300 ms at
// 10,000.
// Run from the repository: bench/ui-list.sh (after scripts/setup).
import { control, start_world } from "../ui/tests/browser/support.mjs";
import { open_signed_in } from "./ui_page.mjs";

const SIZES = process.env.UI_LIST_SIZES ? process.env.UI_LIST_SIZES.split(",").map(Number) : [1_000, 10_000];
const RUNS = 3;
// The open time is what a person sees, and has three parts, printed apart: the list load timer
// (200 ms after a navigation, so that a burst of clicks or keystrokes loads once), the stand-in's
// reply to the folder's listing (a local Node process serving 2.6 MB at 10,000 items), and the
// interface's own work from that reply to the frame that shows it. The last is what the rows can
// make grow, so it is the part held to the target.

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
  await page.evaluate(() => document.addEventListener("click", () => (window.__clickedAt = performance.now()), true));

  // Time in the page from a click on the target (or a key press, when the target is a key's name)
  // to the frame that shows its result, checked at every frame; the click or key is the page's
  // own, so no round trip of the driver counts.
  async function timed(target, shown, arg) {
    const element = typeof target === "string" ? target : await target.elementHandle();
    return page.evaluate(
      async ([clicked, source, value]) => {
        const done = new Function(`return (${source})`)();
        const frame = () => new Promise((next) => requestAnimationFrame(next));
        const start = performance.now();
        if (typeof clicked === "string") {
          const [key, ctrl] = clicked === "Ctrl+A" ? ["a", true] : [clicked, false];
          const target = document.activeElement ?? document.body;
          target.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: ctrl, bubbles: true, cancelable: true }));
        } else clicked.click();
        for (;;) {
          await frame();
          if (done(value)) break;
          if (performance.now() - start > 30_000) throw new Error("not shown in 30 s");
        }
        await frame();
        return performance.now() - start;
      },
      [element, shown.toString(), arg],
    );
  }

  // The open of a folder: the whole time as seen, and its parts from the listing's resource timing.
  async function open_folder(size, target, shown) {
    await page.evaluate(() => performance.clearResourceTimings());
    const open = await timed(target, (n) => (window.__openShown ?? (() => false))(n), size);
    const parts = await page.evaluate(() => {
      const read = performance.getEntriesByType("resource").find((e) => e.name.includes("/storage/browse?folderId="));
      return { timer: read.startTime - window.__clickedAt, reply: read.responseEnd - read.startTime, work: window.__shownAt - read.responseEnd };
    });
    return { open, ...parts };
  }
  const list_rows_are = (n) => document.querySelector(".flist")?.getAttribute("aria-rowcount") === String(n + 1);
  const grid_tiles_are = (n) => document.querySelector(".fgrid [role=listitem]")?.getAttribute("aria-setsize") === String(n);
  const selected_are = (n) => document.querySelector(".bulk-count")?.textContent === `${n} selected`;
  async function shown_when(check) {
    await page.evaluate((source) => {
      const test = new Function(`return (${source})`)();
      window.__openShown = (n) => test(n) && (window.__shownAt = performance.now());
    }, check.toString());
  }
  const go_home = async (size, grid) => {
    await page.getByRole("button", { name: "My files", exact: true }).first().click();
    await page.getByRole("button", { name: `Bench ${size}`, exact: true }).waitFor();
    if (grid) await page.waitForFunction(() => document.querySelector(".fgrid") !== null);
  };
  const keep_best = (best, opened) => {
    if (opened.open < best.open) Object.assign(best, { open: opened.open, timer: opened.timer, reply: opened.reply });
    best.work = Math.min(best.work, opened.work);
  };
  const fmt = (ms) => `${ms.toFixed(0)} ms`;
  const open_text = (best) => `open ${fmt(best.open)} (load timer ${fmt(best.timer)}, stand-in reply ${fmt(best.reply)}; interface ${fmt(best.work)})`;

  const results = { list: {}, grid: {} };
  for (const size of SIZES) {
    const best = { open: Infinity, sort: Infinity, selectAll: Infinity, timer: 0, reply: 0, work: Infinity };
    for (let run = 0; run < RUNS; run++) {
      await go_home(size, false);
      // The table counts its rows (header included): the folder's own listing, not the root's
      // rows still on screen until the load lands.
      await shown_when(list_rows_are);
      keep_best(best, await open_folder(size, page.getByRole("button", { name: `Bench ${size}`, exact: true })));
      best.sort = Math.min(best.sort, await timed(
        page.getByRole("button", { name: /^Size/ }),
        () => document.querySelector(".flist .fhead")?.textContent?.includes("Size ↑"),
      ));
      best.selectAll = Math.min(best.selectAll, await timed(page.getByRole("checkbox", { name: "Select all" }), selected_are, size));
      await page.getByRole("checkbox", { name: "Select all" }).uncheck();
      await page.getByRole("button", { name: /^Name/ }).click();
      await page.waitForFunction(() => document.querySelector(".flist .fhead")?.textContent?.includes("Name ↑"));
    }
    results.list[size] = best;
    console.log(`ui-list ${size} items: ${open_text(best)}, sort ${fmt(best.sort)}, select all ${fmt(best.selectAll)}`);
  }

  for (const size of SIZES) {
    const best = { open: Infinity, switch: Infinity, selectAll: Infinity, timer: 0, reply: 0, work: Infinity };
    for (let run = 0; run < RUNS; run++) {
      // In the folder with the list on, switch to the grid; then open the folder again from My
      // files with the grid on; then select every item from the keyboard.
      await go_home(size, false);
      await page.getByRole("button", { name: `Bench ${size}`, exact: true }).click();
      await page.waitForFunction(list_rows_are, size);
      best.switch = Math.min(best.switch, await timed(page.getByTitle("Grid view"), grid_tiles_are, size));
      await go_home(size, true);
      await shown_when(grid_tiles_are);
      keep_best(best, await open_folder(size, page.locator(".fgrid").getByRole("button", { name: `Bench ${size}`, exact: true })));
      await page.locator(".fgrid [role=listitem]").first().click();
      best.selectAll = Math.min(best.selectAll, await timed("Ctrl+A", selected_are, size));
      await page.getByRole("button", { name: "Clear", exact: true }).click();
      await page.getByTitle("List view").click();
    }
    results.grid[size] = best;
    console.log(`ui-list grid ${size} items: switch to the grid ${fmt(best.switch)}, ${open_text(best)}, select all ${fmt(best.selectAll)}`);
  }

  const sums = {
    list: (r) => r.work + r.sort + r.selectAll,
    grid: (r) => r.work + r.switch + r.selectAll,
  };
  for (const view of ["list", "grid"]) {
    const [small, large] = SIZES.map((size) => results[view][size]);
    const label = view === "list" ? "ui-list" : "ui-list grid";
    console.log(`${label} time ratio of the interface's work (${SIZES[1]} / ${SIZES[0]}): ${(sums[view](large) / sums[view](small)).toFixed(2)} (target <= 3)`);
    const steps = view === "list" ? [large.work, large.sort, large.selectAll] : [large.work, large.switch, large.selectAll];
    console.log(`${label} slowest step of the interface at ${SIZES[1]}: ${Math.max(...steps).toFixed(0)} ms (target < 300 ms); open as seen: ${large.open.toFixed(0)} ms`);
  }
} finally {
  await world.stop();
}
