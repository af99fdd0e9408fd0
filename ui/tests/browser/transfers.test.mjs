// Uploads and backups in chromium against the stand-in: the dock fills from the host's
// "xfer-progress" events for a picked and a dropped upload, a finished upload reloads the list
// quietly, a drop on Trash lands in the folder last opened, and the backups page follows its
// actions and "backup-status".
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, use_world } from "./support.mjs";

const world = use_world();

const { api } = world;

async function open_app(token, extra = {}) {
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token }, ...extra });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor();
  // The app renews the token at start-up; the uploads use the renewed one.
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === "token_set"));
  return page;
}

const dock_row = (page, name) => page.locator(".dock .xfer").filter({ has: page.getByText(name, { exact: true }) });
const list_row = (page, name) => page.locator(".flist .frow.item").filter({ has: page.getByText(name, { exact: true }) });
const emit = (page, event, payload) => page.evaluate(([name, value]) => window.__hostEmit(name, value), [event, payload]);

test("a picked file uploads into the open folder, fills the dock and shows up without a reload", { timeout: 40_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const page = await open_app(token, {
    __localFiles: { "/home/ann/notes.txt": "hello notes" },
    __openAnswers: [["/home/ann/notes.txt"]],
  });
  await page.getByRole("button", { name: "Upload" }).click();
  await dock_row(page, "notes.txt").locator(".xfer-end", { hasText: "✓" }).waitFor();
  assert.equal(await page.locator(".dock .dock-status").textContent(), "Done");
  await list_row(page, "notes.txt").waitFor();
  const calls = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "upload_paths").map((c) => c.args.folderId));
  assert.deepEqual(calls, [null]);
  // The finished row leaves by itself, and the dock with it.
  await page.locator(".dock").waitFor({ state: "detached", timeout: 8_000 });
  await page.close();
});

test("dropped files upload, a missing one stays as Failed, and Clear finished empties the dock", { timeout: 40_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const page = await open_app(token, { __localFiles: { "/home/ann/a.txt": "a", "/home/ann/b.txt": "bb" } });
  await emit(page, "lumen://drag-drop", { paths: ["/home/ann/a.txt", "/home/ann/b.txt", "/home/ann/gone.txt"] });
  await dock_row(page, "gone.txt").getByText("Failed").waitFor();
  await dock_row(page, "a.txt").getByText("✓").waitFor();
  await dock_row(page, "b.txt").getByText("✓").waitFor();
  assert.deepEqual(await page.locator(".dock .xfer-name").allTextContents(), ["a.txt", "b.txt", "gone.txt"]);
  await list_row(page, "b.txt").waitFor();
  await page.getByRole("button", { name: "Clear finished" }).click();
  await page.getByText("No transfers.").waitFor();
  assert.equal(await page.locator(".dock .dock-status").textContent(), "Done");
  await page.close();
});

test("a drop on Trash uploads into the folder last opened under My files, with no overlay", { timeout: 40_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const inbox = await api(token, "POST", "/storage/folders", { name: "Inbox" });
  const page = await open_app(token, { __localFiles: { "/home/ann/scan.txt": "scanned" } });
  await page.getByRole("button", { name: "Inbox", exact: true }).click();
  await page.locator(".crumbs .crumb.current", { hasText: "Inbox" }).waitFor();
  await page.locator(".side .nav", { hasText: "Trash" }).click();
  await page.locator(".crumbs .crumb.current", { hasText: "Trash" }).waitFor();
  await page.dispatchEvent(".main", "dragover");
  assert.equal(await page.locator(".dropzone").count(), 0);
  await emit(page, "lumen://drag-drop", { paths: ["/home/ann/scan.txt"] });
  await dock_row(page, "scan.txt").getByText("✓").waitFor();
  const live = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "token_set").map((c) => c.args.token).pop());
  const listing = await api(live, "GET", `/storage/browse?folderId=${encodeURIComponent(inbox.id)}`);
  assert.deepEqual(listing.files.map((file) => file.name), ["scan.txt"]);
  await page.close();
});

test("the backups page adds a folder, follows its run, pauses and removes it", { timeout: 40_000 }, async () => {
  const { token, email } = await control(world.service, "POST", "/accounts", {});
  const account = email.toLowerCase();
  const page = await open_app(token, { __openAnswers: [["/home/ann/Photos"]] });
  await page.locator(".side .nav", { hasText: "Backups" }).click();
  await page.getByText("Nothing backed up yet").waitFor();
  await page.getByRole("button", { name: "Back up a folder" }).click();
  await page.locator(".toast", { hasText: "Backing up folder…" }).waitFor();
  const card = page.locator(".bk-card").filter({ hasText: "Photos" });
  await card.locator(".bk-meta", { hasText: "Not backed up yet" }).waitFor();
  assert.equal(await page.locator(".bk-count").textContent(), "1 folder");

  const [{ id }] = await page.evaluate(() => window.__lumen.invoke("list_backup_sources"));
  await emit(page, "backup-status", { id, account, state: "running", uploaded: 1, scanned: 3, error: null });
  await card.locator(".bk-meta", { hasText: "Backing up… 1 uploaded of 3" }).waitFor();
  await page.evaluate((source) => window.__lumen.invoke("__test_finish_run", { id: source, fileCount: 3, byteSize: 4096 }), id);
  await emit(page, "backup-status", { id, account, state: "done", uploaded: 3, scanned: 3, error: null });
  await card.locator(".bk-meta", { hasText: "Up to date · 3 files · 4.0 KB · backed up just now" }).waitFor();

  await card.getByRole("button", { name: "Pause" }).click();
  await card.locator(".bk-meta", { hasText: "3 files · 4.0 KB · backed up just now · paused" }).waitFor();
  assert.equal(await card.locator(".bk-meta-ok").count(), 0);
  await card.getByRole("button", { name: "Resume" }).click();
  await card.locator(".bk-meta-ok", { hasText: "Up to date" }).waitFor();

  await page.getByRole("button", { name: "Back up now" }).click();
  await card.getByRole("button", { name: "Remove from backups (keeps the cloud copy)" }).click();
  await page.getByText("Nothing backed up yet").waitFor();
  const cmds = await page.evaluate(() => window.__hostCalls.map((c) => c.cmd));
  assert.ok(cmds.includes("run_backups"));
  assert.deepEqual(
    await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "set_backup_paused").map((c) => c.args.paused)),
    [true, false],
  );
  await page.close();
});
