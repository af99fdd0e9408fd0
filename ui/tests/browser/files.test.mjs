// The file views and the actions on items in chromium against the stand-in: browsing, views,
// filters and menus; the single and bulk actions; Trash; downloads through the host; previews
// and versions from the object store.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, upload_file, use_world } from "./support.mjs";

const world = use_world();

const { api } = world;

const upload = (token, name, bytes, mimeType, folderId = null) => upload_file(world.service, token, name, bytes, mimeType, folderId);

const folder = (token, name, parentId) => api(token, "POST", "/storage/folders", parentId ? { name, parentId } : { name });

// A persistent context's newPage takes no options: the window size is set on the page itself.
async function open_app(token, extra = {}) {
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token }, ...extra });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor();
  return page;
}

// The app renews the token at start-up; the host model holds the one in use.
const live_token = (page) => page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "token_set").map((c) => c.args.token).pop());

async function renewed(page) {
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === "token_set"));
  return live_token(page);
}

// Requests the page made, without reads, after a log position.
async function writes(token, after = 0) {
  const log = await control(world.service, "GET", `/log?token=${encodeURIComponent(token)}&origin=api&after=${after}`);
  return log.entries.filter((e) => e.method !== "GET" && e.method !== "OPTIONS").map((e) => `${e.method} ${e.path.replace(/^\/api/, "")}`);
}
const log_head = async (token) => (await control(world.service, "GET", `/log?token=${encodeURIComponent(token)}`)).head;
// An item row by its whole name: a name inside another ("Old" in the heading "Folders") does not count.
const row = (page, name) => page.locator(".flist .frow.item").filter({ has: page.getByText(name, { exact: true }) });
const toast = (page, text) => page.locator(".toast", { hasText: text }).waitFor();
const host_calls = (page, cmd) => page.evaluate((name) => window.__hostCalls.filter((c) => c.cmd === name).map((c) => c.args), cmd);

test("browse, grid and list, type filter, menus at the pointer and from the keyboard", { timeout: 60_000 }, async () => {
  let { token } = await control(world.service, "POST", "/accounts", {});
  const work = await folder(token, "Work");
  await upload(token, "plan.pdf", Buffer.from("%PDF-1.4"), "application/pdf", work.id);
  await upload(token, "photo.png", Buffer.from([0x89, 0x50, 0x4e, 0x47]), "image/png", work.id);
  const page = await open_app(token);
  token = await renewed(page);
  await page.getByRole("button", { name: "Work", exact: true }).click();
  await row(page, "plan.pdf").waitFor();
  assert.equal(await page.locator(".crumbs .crumb.current").textContent(), "Work");

  await page.getByTitle("Grid view").click();
  await page.getByRole("listitem", { name: "photo.png" }).waitFor();
  await page.getByTitle("List view").click();
  await row(page, "photo.png").waitFor();

  await page.getByTitle("Filter files by type").selectOption("pdf");
  await page.waitForFunction(() => !document.querySelector(".flist")?.textContent?.includes("photo.png"));
  assert.equal(await row(page, "plan.pdf").count(), 1);
  await page.getByTitle("Filter files by type").selectOption("all");

  await row(page, "plan.pdf").click({ button: "right", position: { x: 40, y: 20 } });
  const menu = page.getByRole("menu");
  await menu.waitFor();
  const box = await menu.boundingBox();
  const at = await row(page, "plan.pdf").boundingBox();
  const items = await menu.getByRole("menuitem").count();
  const want_y = Math.min(at.y + 20, 800 - (34 * items + 12));
  assert.ok(Math.abs(box.x - (at.x + 40)) <= 1 && Math.abs(box.y - want_y) <= 1, "menu at the pointer");
  assert.deepEqual((await menu.getByRole("menuitem").allTextContents()).slice(0, 4), ["Preview", "Download", "Share", "Send for signature…"]);
  // a right-click does not select
  assert.equal(await row(page, "plan.pdf").getAttribute("aria-selected"), "false");
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });

  // From the keyboard alone: Tab from the row's checkbox passes Download and Share to More,
  // and the focus shows the row's buttons.
  await row(page, "photo.png").getByRole("checkbox").focus();
  for (let i = 0; i < 3; i++) await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement?.getAttribute("aria-label")), "More actions for photo.png");
  assert.equal(await row(page, "photo.png").locator(".row-actions").evaluate((cell) => getComputedStyle(cell).opacity), "1");
  await page.keyboard.press("Enter");
  await menu.waitFor();
  const more = await page.getByRole("button", { name: "More actions for photo.png" }).boundingBox();
  const opened = await menu.boundingBox();
  // at the button, kept 200 px from the right edge: the button sits at the end of the row
  const want = { x: Math.min(more.x + 24, 1280 - 200), y: more.y + Math.min(more.height, 32) };
  assert.ok(Math.abs(opened.x - want.x) <= 1 && Math.abs(opened.y - want.y) <= 1, "keyboard menu opens at the button");
  assert.equal(await menu.getByRole("menuitem", { name: "Send for signature…" }).count(), 0);
  await page.close();
});

test("new folder, rename, star, copy, extract and compress", { timeout: 60_000 }, async () => {
  let { token } = await control(world.service, "POST", "/accounts", {});
  await upload(token, "notes.txt", Buffer.from("hello"), "text/plain");
  const page = await open_app(token);
  token = await renewed(page);
  await row(page, "notes.txt").waitFor();

  await page.getByRole("button", { name: "New folder" }).click();
  await page.getByRole("dialog", { name: "New folder" }).getByPlaceholder("Name").fill("  Plans ");
  await page.keyboard.press("Enter");
  await row(page, "Plans").waitFor();
  assert.equal(await page.getByRole("dialog").count(), 0, "Enter in the field does not press New folder again");

  const open_menu = async (name) => {
    await row(page, name).click({ button: "right" });
    return page.getByRole("menu");
  };
  await (await open_menu("notes.txt")).getByRole("menuitem", { name: "Rename" }).click();
  const field = page.getByRole("dialog", { name: "Rename" }).getByPlaceholder("Name");
  assert.equal(await field.inputValue(), "notes.txt");
  await field.fill("report.final.txt");
  // A rename that worked but answers with no body is still a rename that worked.
  await control(world.service, "POST", "/faults", { path: "/api/storage/files/*/rename", method: "PATCH", token, emptyBody: true });
  await page.getByRole("button", { name: "Save" }).click();
  await row(page, "report.final.txt").waitFor();
  assert.equal(await page.locator(".toast").count(), 0, "no failure shown");

  await (await open_menu("report.final.txt")).getByRole("menuitem", { name: "Star" }).click();
  await row(page, "report.final.txt").click();
  await page.locator(".rail-pair", { hasText: "Starred" }).waitFor();
  await (await open_menu("report.final.txt")).getByRole("menuitem", { name: "Unstar" }).waitFor();
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Clear selection" }).click();

  await (await open_menu("report.final.txt")).getByRole("menuitem", { name: "Make a copy" }).click();
  await toast(page, "Copied “report.final.txt”.");
  await row(page, "report.final (copy).txt").waitFor();

  await row(page, "report.final.txt").getByRole("checkbox").check();
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Compress" }).click();
  const prompt = page.getByRole("dialog", { name: "Compress to zip" }).getByPlaceholder("Name");
  assert.equal(await prompt.inputValue(), "report.final");
  await page.getByRole("button", { name: "Compress", exact: true }).last().click();
  await toast(page, "Saved “report.final.zip”.");
  await row(page, "report.final.zip").waitFor();
  assert.equal(await page.getByRole("toolbar", { name: "Selection" }).count(), 0, "compress empties the selection");

  await (await open_menu("report.final.zip")).getByRole("menuitem", { name: "Extract here" }).click();
  await toast(page, "Extracted 1 file from “report.final.zip”.");
  await page.getByRole("button", { name: "report.final", exact: true }).waitFor();
  await page.close();
});

test("a move of three stops at the failing second: first moved, third untouched, selection kept, no reload", { timeout: 60_000 }, async () => {
  let { token } = await control(world.service, "POST", "/accounts", {});
  const target = await folder(token, "Target");
  const files = [];
  for (const name of ["a.txt", "b.txt", "c.txt"]) files.push(await upload(token, name, Buffer.from(name), "text/plain"));
  const page = await open_app(token);
  token = await renewed(page);
  // The first move is done but answered with no body, which must still count as done.
  await control(world.service, "POST", "/faults", { path: `/api/storage/files/${files[0].id}/move`, method: "PATCH", token, emptyBody: true });
  await control(world.service, "POST", "/faults", {
    path: `/api/storage/files/${files[1].id}/move`, method: "PATCH", token, status: 500, body: { statusCode: 500, message: "Mover jammed", error: "Internal Server Error" },
  });
  await row(page, "c.txt").waitFor();
  for (const name of ["a.txt", "b.txt", "c.txt"]) await row(page, name).getByRole("checkbox").check();
  const before = await log_head(token);
  const asked = [];
  page.on("request", (req) => req.method() !== "OPTIONS" && asked.push(`${req.method()} ${new URL(req.url()).pathname}`));
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Move" }).click();
  const dialog = page.getByRole("dialog", { name: "Move items" });
  await dialog.getByRole("button", { name: "Target" }).click();
  await dialog.getByRole("button", { name: "Move here (Target)" }).click();
  await toast(page, "Mover jammed");
  // The selection is kept; the item already moved has left this folder's view, so the bar counts
  // the two still here.
  const count = page.getByRole("toolbar", { name: "Selection" }).locator(".bulk-count");
  assert.equal(await count.textContent(), "2 selected");
  assert.equal(await row(page, "a.txt").count(), 0);
  // Refresh is the barrier: a reload started by the failure would have been sent before it.
  asked.push("Refresh");
  const reloaded = page.waitForResponse((res) => new URL(res.url()).pathname === "/api/storage/browse");
  await page.getByTitle("Refresh").click();
  await reloaded;
  const failed = asked.indexOf(`PATCH /api/storage/files/${files[1].id}/move`);
  assert.deepEqual(asked.slice(failed + 1, asked.indexOf("Refresh")), [], "nothing read after the failure");
  const log = await control(world.service, "GET", `/log?token=${encodeURIComponent(token)}&origin=api&after=${before}`);
  const sent = log.entries.map((e) => `${e.method} ${e.path.replace(/^\/api/, "")}`).filter((e) => e.startsWith("PATCH"));
  assert.deepEqual(sent, [`PATCH /storage/files/${files[0].id}/move`, `PATCH /storage/files/${files[1].id}/move`]);
  // a reload keeps the selection; the moved a.txt is no longer shown, so no longer counted
  await page.waitForFunction(() => !document.querySelector(".flist")?.textContent?.includes("a.txt"));
  assert.equal(await count.textContent(), "2 selected");
  const inside = await api(token, "GET", `/storage/browse?folderId=${target.id}`);
  assert.deepEqual(inside.files.map((f) => f.name), ["a.txt"]);
  await page.close();
});

test("No on every Trash confirmation sends nothing; restore, delete forever and empty Trash", { timeout: 60_000 }, async () => {
  let { token } = await control(world.service, "POST", "/accounts", {});
  await upload(token, "x.txt", Buffer.from("x"), "text/plain");
  const old = await folder(token, "Old");
  const page = await open_app(token, { __confirmAnswers: ["No", "No", "No", "No"] });
  token = await renewed(page);
  await row(page, "x.txt").waitFor();
  const start = await log_head(token);
  await row(page, "x.txt").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Move to Trash" }).click();
  await row(page, "Old").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Move to Trash" }).click();
  await row(page, "x.txt").getByRole("checkbox").check();
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Delete" }).click();
  await page.waitForFunction(() => (window.__confirmAnswers ?? []).length === 1);
  await api(token, "DELETE", `/storage/folders/${old.id}`);
  await page.getByRole("button", { name: "Trash", exact: true }).click();
  await row(page, "Old").waitFor();
  await page.getByRole("button", { name: "Empty trash" }).click();
  await page.waitForFunction(() => (window.__confirmAnswers ?? []).length === 0);
  assert.deepEqual(await writes(token, start), [`DELETE /storage/folders/${old.id}`], "only the test's own delete");
  const messages = (await host_calls(page, "plugin:dialog|message")).map((a) => [a.title, a.message, a.kind]);
  assert.deepEqual(messages, [
    ["Move to Trash", "Move “x.txt” to Trash?", "warning"],
    ["Move folder to Trash", "Move “Old” and its contents to Trash?", "warning"],
    ["Move to Trash", "Move 1 item to Trash?", "warning"],
    ["Empty Trash", "Empty the Trash? Everything in it is deleted forever and its storage is freed. This can’t be undone.", "warning"],
  ]);

  await page.getByRole("button", { name: "My files", exact: true }).first().click();
  await row(page, "x.txt").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Move to Trash" }).click();
  await toast(page, "Moved “x.txt” to Trash.");
  await page.getByRole("button", { name: "Trash", exact: true }).click();
  await row(page, "x.txt").getByRole("button", { name: "Restore" }).click();
  await toast(page, "Restored “x.txt” to My files.");
  await row(page, "Old").getByRole("button", { name: "Delete forever" }).click();
  await toast(page, "Deleted “Old” forever.");
  await upload(token, "y.txt", Buffer.from("y"), "text/plain").then((y) => api(token, "DELETE", `/storage/files/${y.id}`));
  await page.getByTitle("Refresh").click();
  await row(page, "y.txt").waitFor();
  await page.getByRole("button", { name: "Empty trash" }).click();
  await toast(page, "Trash emptied.");
  await page.getByText("Trash is empty").waitFor();
  await page.close();
});

test("bulk download asks for the files' zip first, then each folder, and saves through the host", { timeout: 60_000 }, async () => {
  let { token } = await control(world.service, "POST", "/accounts", {});
  await folder(token, "F1");
  await folder(token, "F2");
  await upload(token, "a.txt", Buffer.from("a"), "text/plain");
  await upload(token, "b.txt", Buffer.from("b"), "text/plain");
  const page = await open_app(token, { __saveAnswers: ["/tmp/files.zip", null, "/tmp/F2.zip"] });
  token = await renewed(page);
  await row(page, "b.txt").waitFor();
  await page.getByRole("checkbox", { name: "Select all" }).check();
  await page.getByRole("toolbar", { name: "Selection" }).getByRole("button", { name: "Download" }).click();
  await toast(page, "Download saved.");
  const saves = (await host_calls(page, "plugin:dialog|save")).map((a) => a.options.defaultPath);
  assert.deepEqual(saves, ["Lumenhold files.zip", "F1.zip", "F2.zip"]);
  const downloads = (await host_calls(page, "download_authed_to")).map((a) => [a.path, a.method, a.body, a.destPath]);
  const ids = await api(token, "GET", "/storage/browse");
  const f2 = ids.folders.find((f) => f.name === "F2").id;
  assert.deepEqual(downloads, [
    [`/storage/folders/${f2}/download`, "GET", null, "/tmp/F2.zip"],
    ["/storage/files/download-zip", "POST", JSON.stringify({ ids: ids.files.map((f) => f.id) }), "/tmp/files.zip"],
  ]);
  assert.equal((await host_calls(page, "download_authed_to")).every((a) => a.token === token), true);
  await page.close();
});

test("image and PDF previews from the object store; a version restored and downloaded", { timeout: 60_000 }, async () => {
  let { token } = await control(world.service, "POST", "/accounts", {});
  const png = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==", "base64");
  await upload(token, "dot.png", png, "image/png");
  await upload(token, "doc.pdf", Buffer.from("%PDF-1.4\n%%EOF\n"), "application/pdf");
  const v = await upload(token, "v.txt", Buffer.from("first"), "text/plain");
  const granted = await api(token, "POST", `/storage/files/${v.id}/replace-url`, { mimeType: "text/plain", size: 6 });
  await fetch(granted.url, { method: "PUT", body: Buffer.from("second") });
  await api(token, "POST", `/storage/files/${v.id}/replace-confirm`, { key: granted.key });
  const page = await open_app(token, { __saveAnswers: ["/tmp/v-old.txt"] });
  token = await renewed(page);

  await row(page, "dot.png").dblclick();
  const image = page.getByRole("dialog", { name: "Preview of dot.png" }).locator("img");
  await page.waitForFunction(() => {
    const img = document.querySelector(".preview-body img");
    return img instanceof HTMLImageElement && img.complete && img.naturalWidth === 1;
  });
  assert.match(await image.getAttribute("src"), /^http:\/\/127\.0\.0\.1:\d+\/lumenhold\//);
  // the dialog's own Close: the title bar has a Close button for the window too
  await page.getByRole("dialog", { name: "Preview of dot.png" }).getByRole("button", { name: "Close" }).click();

  await row(page, "doc.pdf").dblclick();
  const frame = page.getByRole("dialog", { name: "Preview of doc.pdf" }).locator("iframe");
  const src = await frame.getAttribute("src");
  const fetched = await fetch(src);
  assert.deepEqual([fetched.status, fetched.headers.get("content-type")], [200, "application/pdf"]);
  await page.getByRole("dialog", { name: "Preview of doc.pdf" }).getByRole("button", { name: "Close" }).click();

  await row(page, "v.txt").click({ button: "right" });
  await page.getByRole("menuitem", { name: "Version history…" }).click();
  const history = page.getByRole("dialog", { name: "Version history" });
  await history.getByText(/Kept for 30 days/).waitFor();
  // In the 380 px dialog every label stays on one line: "Downloa" over "d" reads as two words.
  const broken = await history.locator("button").evaluateAll((buttons) =>
    buttons.filter((button) => {
      const range = document.createRange();
      range.selectNodeContents(button);
      return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size > 1;
    }).map((button) => button.textContent),
  );
  assert.deepEqual(broken, []);
  // The version's time stays whole ("4:11" over "AM" reads as two facts), and the row holds its
  // date and buttons.
  const dates = await history.locator(".version-date").evaluateAll((dates) =>
    dates.map((date) => {
      const text = date.firstChild;
      const top_at = (at) => {
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + 1);
        return Math.round(range.getBoundingClientRect().top);
      };
      const row = date.closest(".version-row");
      const inside = [...row.children].every((part) => part.getBoundingClientRect().right <= row.getBoundingClientRect().right + 0.5);
      return [top_at(text.data.indexOf(":")) === top_at(text.data.length - 1), inside];
    }),
  );
  assert.deepEqual(dates, [[true, true]]);
  await history.getByRole("button", { name: "Download" }).click();
  await toast(page, "Saved “v.txt”.");
  const [download] = await host_calls(page, "download_authed_to");
  assert.equal(download.destPath, "/tmp/v-old.txt");
  assert.equal(Buffer.from(await (await fetch(download.path)).arrayBuffer()).toString(), "first");
  await history.getByRole("button", { name: "Restore" }).click();
  await history.getByText("6 B").waitFor();
  const content = await api(token, "GET", `/storage/files/${v.id}/download-url`);
  assert.equal(await (await fetch(content.url)).text(), "first");
  await page.close();
});

test("on a wide window the grid's tiles keep their places when a first click opens the details rail", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const files = Array.from({ length: 12 }, (_, i) => ({ name: `tile ${String(i).padStart(2, "0")}.txt`, size: 10 + i }));
  await control(world.service, "POST", "/files", { token, folderId: null, files });
  const page = await open_app(token);
  await page.getByTitle("Grid view").click();
  await page.locator(".fgrid .ftile").nth(11).waitFor();
  const places = () => page.locator(".fgrid .ftile").evaluateAll((tiles) => tiles.map((t) => { const r = t.getBoundingClientRect(); return [Math.round(r.x), Math.round(r.y), Math.round(r.width)]; }));
  const before = await places();
  // A later tile, which a narrower row would move: the second click of a double-click must meet it again.
  await page.locator(".fgrid .ftile").nth(7).click({ position: { x: 10, y: 10 } });
  await page.locator("aside.rail").waitFor();
  assert.deepEqual(await places(), before);
});
