// The interface's file list at two sizes: in headless chromium against the stand-in, signed in on
// My files, open a folder of 1,000 and one of 10,000 files, change the sort, and select all; best
// of three for each step. Prints the times and the 10,000 / 1,000 ratio of their sums. Targets:
// ratio <= 3, and every step under 300 ms at 10,000.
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

  // Time in the page from a click on the target to the frame that shows its result, checked at
  // every frame; the click is the page's own, so no round trip of the driver counts.
  async function timed(target, shown, arg) {
    const element = await target.elementHandle();
    return page.evaluate(
      async ([clicked, source, value]) => {
        const done = new Function(`return (${source})`)();
        const frame = () => new Promise((next) => requestAnimationFrame(next));
        const start = performance.now();
        clicked.click();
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

  const results = {};
  for (const size of SIZES) {
    const best = { open: Infinity, sort: Infinity, selectAll: Infinity, timer: 0, reply: 0, work: Infinity };
    for (let run = 0; run < RUNS; run++) {
      await page.getByRole("button", { name: "My files", exact: true }).first().click();
      await page.getByRole("button", { name: `Bench ${size}`, exact: true }).waitFor();
      // The table counts its rows (header included): the folder's own listing, not the root's
      // rows still on screen until the load lands.
      await page.evaluate(() => performance.clearResourceTimings());
      const open = await timed(
        page.getByRole("button", { name: `Bench ${size}`, exact: true }),
        (n) => document.querySelector(".flist")?.getAttribute("aria-rowcount") === String(n + 1) && (window.__shownAt = performance.now()),
        size,
      );
      const parts = await page.evaluate(() => {
        const read = performance.getEntriesByType("resource").find((e) => e.name.includes("/storage/browse?folderId="));
        return { timer: read.startTime - window.__clickedAt, reply: read.responseEnd - read.startTime, work: window.__shownAt - read.responseEnd };
      });
      if (open < best.open) Object.assign(best, { open, timer: parts.timer, reply: parts.reply });
      best.work = Math.min(best.work, parts.work);
      best.sort = Math.min(best.sort, await timed(
        page.getByRole("button", { name: /^Size/ }),
        () => document.querySelector(".flist .fhead")?.textContent?.includes("Size ↑"),
      ));
      best.selectAll = Math.min(best.selectAll, await timed(
        page.getByRole("checkbox", { name: "Select all" }),
        (n) => document.querySelector(".bulk-count")?.textContent === `${n} selected`,
        size,
      ));
      await page.getByRole("checkbox", { name: "Select all" }).uncheck();
      await page.getByRole("button", { name: /^Name/ }).click();
      await page.waitForFunction(() => document.querySelector(".flist .fhead")?.textContent?.includes("Name ↑"));
    }
    results[size] = best;
    const fmt = (ms) => `${ms.toFixed(0)} ms`;
    console.log(
      `ui-list ${size} items: open ${fmt(best.open)} (load timer ${fmt(best.timer)}, stand-in reply ${fmt(best.reply)}; ` +
        `interface ${fmt(best.work)}), sort ${fmt(best.sort)}, select all ${fmt(best.selectAll)}`,
    );
  }
  const sum = (r) => r.work + r.sort + r.selectAll;
  const [small, large] = SIZES.map((size) => results[size]);
  console.log(`ui-list time ratio of the interface's work (${SIZES[1]} / ${SIZES[0]}): ${(sum(large) / sum(small)).toFixed(2)} (target <= 3)`);
  const slowest = Math.max(large.work, large.sort, large.selectAll);
  console.log(`ui-list slowest step of the interface at ${SIZES[1]}: ${slowest.toFixed(0)} ms (target < 300 ms); open as seen: ${large.open.toFixed(0)} ms`);
} finally {
  await world.stop();
}
