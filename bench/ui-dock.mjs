// The transfer dock under a flood: in headless chromium, signed in on My files, 10,000
// "xfer-progress" events over 2,000 uploads (four steps of progress and the finish each) arrive
// through the host bridge as fast as the page takes them, each in its own task as the host's
// events do. Long tasks are recorded with a PerformanceObserver from before the first event until
// the dock has settled. Prints the longest one. Target: no task over 100 ms.
// Run from the repository: bench/ui-dock.sh (after scripts/setup).
import { control, start_world } from "../ui/tests/browser/support.mjs";
import { open_signed_in } from "./ui_page.mjs";

const ROWS = 2_000;
const STEPS = 5;
const TOTAL = 1_000_000;

const world = await start_world();
try {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const page = await open_signed_in(world, token);

  const figures = await page.evaluate(
    async ({ rows, steps, total }) => {
      const tasks = [];
      const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
      observer.observe({ type: "longtask" });
      // Progress rises row by row in rounds, as parallel uploads report, and the last round
      // finishes them all.
      const events = [];
      for (let step = 1; step <= steps; step++) {
        for (let row = 0; row < rows; row++) {
          const done = Math.round((total * step) / steps);
          events.push({ id: `bench-${row}`, name: `file ${row}.bin`, kind: "upload", done, total, state: step === steps ? "done" : "running", error: null });
        }
      }
      const start = performance.now();
      const channel = new MessageChannel();
      await new Promise((finished) => {
        let next = 0;
        channel.port1.onmessage = () => {
          window.__hostEmit("xfer-progress", events[next++]);
          if (next < events.length) channel.port2.postMessage(null);
          else finished();
        };
        channel.port2.postMessage(null);
      });
      const sent = performance.now() - start;
      // The last batch waits at most its window; two windows and a few frames let it land.
      await new Promise((done) => setTimeout(done, 500));
      await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      observer.disconnect();
      return { sent, longest: Math.max(0, ...tasks), count: tasks.length, settled: performance.now() - start };
    },
    { rows: ROWS, steps: STEPS, total: TOTAL },
  );
  // The dock lists every upload, all finished.
  const shown = await page.locator(".dock .dock-rows").evaluate((el) => el.style.height);
  console.log(`ui-dock: ${ROWS * STEPS} events over ${ROWS} rows sent in ${figures.sent.toFixed(0)} ms; dock rows height ${shown}`);
  // The browser reports only tasks over 50 ms.
  const longest = figures.count === 0 ? "under 50 ms" : `${figures.longest.toFixed(0)} ms`;
  console.log(`ui-dock long tasks (over 50 ms): ${figures.count}; longest ${longest} (target <= 100 ms)`);
} finally {
  await world.stop();
}
