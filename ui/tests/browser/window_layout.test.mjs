// The window as a person meets it, in chromium against the stand-in: the keyboard on the file
// views, a bulk run over many items, and the layout at the default and the smallest window size
// (long names, the sidebar, the dock, the toolbar, the drop overlay's message, the search box's
// placeholder). Set LUMEN_SHOTS to a folder to keep a screenshot of each layout checked.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, upload_file, use_world } from "./support.mjs";

const world = use_world();

const LONG = "Quarterly reports and every single supporting spreadsheet for the board meeting in the autumn of 2026";

async function open_app(token, size = { width: 1280, height: 800 }, extra = {}) {
  const page = await world.browser.newPage();
  await page.setViewportSize(size);
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token }, ...extra });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor({ state: "attached" });
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === "token_set"));
  return page;
}

async function account_with_folder(name, files) {
  const { token } = await control(world.service, "POST", "/accounts", {});
  const folder = await world.api(token, "POST", "/storage/folders", { name });
  await control(world.service, "POST", "/files", { token, folderId: folder.id, files });
  return token;
}

// Opens the folder through its name button, whatever width the name column has.
const open_folder = (page) => page.locator(".flist .name-btn").first().evaluate((button) => button.click());
const row = (page, name) => page.locator(".flist .frow.item").filter({ has: page.getByText(name, { exact: true }) });
const focused_row = (page) => page.evaluate(() => document.activeElement?.closest(".frow.item")?.querySelector(".name-text")?.textContent ?? null);
const count = (page) => page.locator(".bulk-count").textContent();
const shot = async (page, name) => process.env.LUMEN_SHOTS && page.screenshot({ path: `${process.env.LUMEN_SHOTS}/${name}.png` });

test("arrow keys move through the rows, Ctrl+A selects the items only, F2 renames and Delete trashes", { timeout: 60_000 }, async () => {
  const token = await account_with_folder("Work", ["a.txt", "b.txt", "c.txt"].map((name) => ({ name, size: 1 })));
  const page = await open_app(token);
  await open_folder(page);
  await row(page, "a.txt").click({ position: { x: 3, y: 20 } });
  await page.keyboard.press("ArrowDown");
  assert.equal(await focused_row(page), "b.txt");
  assert.equal(await count(page), "1 selected");
  assert.equal(await row(page, "b.txt").getAttribute("aria-selected"), "true");
  await page.keyboard.press("Shift+ArrowDown");
  assert.equal(await focused_row(page), "c.txt");
  assert.equal(await count(page), "2 selected");
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("ArrowUp");
  assert.equal(await focused_row(page), "a.txt");

  await page.keyboard.press("Control+a");
  assert.equal(await count(page), "3 selected");
  assert.equal(await page.evaluate(() => window.getSelection()?.toString()), "");

  await row(page, "b.txt").click({ position: { x: 3, y: 20 } });
  await page.keyboard.press("F2");
  const dialog = page.getByRole("dialog", { name: "Rename" });
  assert.equal(await dialog.getByRole("textbox").inputValue(), "b.txt");
  assert.deepEqual(await dialog.getByRole("textbox").evaluate((field) => [field.selectionStart, field.selectionEnd]), [0, 1]);
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
  assert.equal(await focused_row(page), "b.txt");

  await page.keyboard.press("Delete");
  await page.locator(".toast", { hasText: "Moved 1 item to Trash." }).waitFor();
  await row(page, "b.txt").waitFor({ state: "detached" });
  assert.equal(await row(page, "a.txt").count(), 1);
  await page.close();
});

test("a bulk delete of many items shows how far it got and drops each item as it goes", { timeout: 90_000 }, async () => {
  const files = Array.from({ length: 30 }, (_, i) => ({ name: `item ${String(i).padStart(2, "0")}.txt`, size: 1 }));
  const token = await account_with_folder("Many", files);
  const page = await open_app(token);
  await open_folder(page);
  await row(page, "item 00.txt").waitFor();
  await page.getByRole("checkbox", { name: "Select all" }).check();
  // The app renews the token at start-up; the rule is for the one in use.
  const live = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "token_set").map((c) => c.args.token).pop());
  await control(world.service, "POST", "/faults", { path: "/api/storage/files/*", method: "DELETE", token: live, delayMs: 120, times: 30 });
  await page.locator(".bulkbar").getByRole("button", { name: "Delete" }).click();
  // Partway through: the run says where it is, and the rows already in Trash have left the list.
  await page.waitForFunction(() => /Moving to Trash… ([5-9]|1\d) of 30/.test(document.querySelector(".bulkbar")?.textContent ?? ""));
  const rows = Number(await page.locator(".flist").getAttribute("aria-rowcount")) - 1;
  assert.ok(rows < 30 && rows > 5, `rows in the list partway: ${rows}`);
  assert.equal(await page.locator(".bulkbar").getByRole("button", { name: "Delete" }).count(), 0);
  await page.locator(".toast", { hasText: "Moved 30 items to Trash." }).waitFor({ timeout: 30_000 });
  await page.getByText("This folder is empty").waitFor();
  await page.close();
});

// Colours as getComputedStyle gives them ("rgb(…)" or "rgba(…)"), and the WCAG ratio of two.
const rgba = (css) => {
  const [r, g, b, alpha = 1] = css.match(/[\d.]+/g).map(Number);
  return { rgb: [r, g, b], alpha };
};
function contrast(a, b) {
  const luminance = ({ rgb }) => {
    const [r, g, bl] = rgb.map((v) => (v / 255 <= 0.03928 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4));
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [high, low] = [luminance(rgba(a)), luminance(rgba(b))].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

// An unchecked checkbox on the dark theme: its box against the ground under it (the row's), and
// its edge against that ground. The engine's own box is drawn white there, whatever the theme.
async function dark_checkbox(box) {
  const seen = await box.evaluate((input) => {
    const root = document.documentElement;
    const before = root.dataset.theme;
    root.dataset.theme = "dark";
    let at = input.parentElement;
    while (at.parentElement && getComputedStyle(at).backgroundColor === "rgba(0, 0, 0, 0)") at = at.parentElement;
    const style = getComputedStyle(input);
    const out = { fill: style.backgroundColor, edge: style.borderTopColor, edge_width: parseFloat(style.borderTopWidth), ground: getComputedStyle(at).backgroundColor };
    root.dataset.theme = before;
    return out;
  });
  return { ...seen, fill_ratio: contrast(seen.fill, seen.ground), edge_ratio: contrast(seen.edge, seen.ground) };
}

// The drop overlay's message must read on a surface of its own, not on a tint over a row's cells.
async function drop_message(page) {
  const { background, ink, on_top } = await page.getByText("Drop to upload to this folder", { exact: true }).evaluate((message) => {
    const box = message.getBoundingClientRect();
    const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    const style = getComputedStyle(message);
    return { background: style.backgroundColor, ink: style.color, on_top: hit !== null && hit.closest(".dropzone") !== null };
  });
  assert.equal(rgba(background).alpha, 1, `the message's background ${background} lets the rows show through`);
  assert.ok(contrast(ink, background) >= 4.5, `the message ${ink} on ${background}: ${contrast(ink, background).toFixed(2)}:1`);
  assert.ok(on_top, "something is drawn over the message");
}

// A field's placeholder against the first opaque background behind the field, in the given theme.
async function placeholder_contrast(field, theme) {
  const { ink, ground } = await field.evaluate((input, wanted) => {
    const root = document.documentElement;
    const before = root.dataset.theme;
    root.dataset.theme = wanted;
    let at = input;
    while (at.parentElement && getComputedStyle(at).backgroundColor === "rgba(0, 0, 0, 0)") at = at.parentElement;
    const seen = { ink: getComputedStyle(input, "::placeholder").color, ground: getComputedStyle(at).backgroundColor };
    if (before === undefined) delete root.dataset.theme;
    else root.dataset.theme = before;
    return seen;
  }, theme);
  return { ink, ground, ratio: contrast(ink, ground) };
}

// Every control of the toolbar and the dock inside the window, none an empty box.
async function controls_in_view(page) {
  return page.evaluate(() => {
    const { innerWidth: width, innerHeight: height } = window;
    return Array.from(document.querySelectorAll(".toolbar button, .toolbar input, .dock button"))
      .map((element) => ({ element, box: element.getBoundingClientRect() }))
      .filter(({ box, element }) => box.right > width + 0.5 || box.bottom > height + 0.5 || box.left < -0.5 || (element.tagName === "BUTTON" && element.innerText.trim() === "" && !element.querySelector("svg")))
      .map(({ element }) => element.getAttribute("aria-label") ?? element.getAttribute("title") ?? element.textContent);
  });
}

for (const size of [
  { width: 1160, height: 780 },
  { width: 900, height: 600 },
]) {
  const at = `${size.width}x${size.height}`;
  test(`at ${at}: long names are cut or wrapped with their tooltip, the dock stays inside the window and off the rail, every control shows`, { timeout: 90_000 }, async () => {
    const files = Array.from({ length: 20 }, (_, i) => ({ name: `${i === 0 ? `0 ${LONG}` : "file"} ${i}.pdf`, size: 1000 + i }));
    const token = await account_with_folder(LONG, files);
    const page = await open_app(token, size, { __localFiles: { "/home/ann/a.txt": "a", "/home/ann/b.txt": "bb" } });
    // The sidebar reaches Sync and Settings without scrolling at the default height.
    if (size.height >= 780) {
      for (const name of ["Sync", "Settings"]) {
        const box = await page.locator(".side-nav").getByRole("button", { name, exact: true }).boundingBox();
        const nav = await page.locator(".side-nav").boundingBox();
        assert.ok(box.y + box.height <= nav.y + nav.height + 0.5, `${name} is cut off by the sidebar's foot`);
      }
    }
    await open_folder(page);
    await row(page, `0 ${LONG} 0.pdf`).waitFor({ state: "attached" });
    const crumb = page.locator(".crumbs .crumb.current");
    assert.equal(await crumb.getAttribute("title"), LONG);
    assert.equal(await crumb.evaluate((element) => getComputedStyle(element).textOverflow), "ellipsis");
    assert.deepEqual(await controls_in_view(page), []);

    // With a row selected (the rail shows on a wide window) and the dock open after Clear finished.
    await row(page, "file 3.pdf").click({ position: { x: 5, y: 5 } });
    await page.dispatchEvent(".main", "dragover");
    await drop_message(page);
    await page.evaluate(([name, value]) => window.__hostEmit(name, value), ["lumen://drag-drop", { paths: ["/home/ann/a.txt", "/home/ann/b.txt"] }]);
    await page.locator(".dropzone").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Clear finished" }).click();
    await page.getByText("No transfers.").waitFor();
    await shot(page, `${at}-selected-dock`);
    const dock = await page.locator(".dock").boundingBox();
    assert.ok(dock.y + dock.height <= size.height && dock.x + dock.width <= size.width, `dock ${JSON.stringify(dock)} is cut by the window`);
    const head = await page.locator(".dock-head").boundingBox();
    assert.ok(head.height < 50, `the dock's head wraps: ${head.height}px`);
    for (const button of await page.locator(".rail-actions button").all()) {
      const box = await button.boundingBox();
      if (box === null) continue; // the rail gives way on a narrow window
      const overlaps = box.x < dock.x + dock.width && box.x + box.width > dock.x && box.y < dock.y + dock.height && box.y + box.height > dock.y;
      assert.ok(!overlaps, `the dock covers the rail's ${await button.textContent()}`);
    }
    assert.deepEqual(await controls_in_view(page), []);

    // Search: a readable placeholder, and one clear button.
    for (const theme of ["light", "dark"]) {
      const placeholder = await placeholder_contrast(page.getByRole("searchbox", { name: "Search" }), theme);
      assert.ok(placeholder.ratio >= 4.5, `${theme}: the placeholder ${placeholder.ink} on ${placeholder.ground}: ${placeholder.ratio.toFixed(2)}:1`);
    }
    await page.getByRole("searchbox", { name: "Search" }).fill("file");
    await page.locator(".crumbs .crumb.current", { hasText: "Results for" }).waitFor();
    assert.equal(await page.locator(".searchbox").getByRole("button", { name: "Clear" }).count(), 1);
    const back = page.getByRole("button", { name: `Back to ${LONG}` });
    assert.equal(await back.getAttribute("title"), `Back to ${LONG}`);
    assert.ok(await back.evaluate((button) => button.scrollWidth > button.clientWidth && getComputedStyle(button).textOverflow === "ellipsis"), "the Back to button is not cut with an ellipsis");
    assert.deepEqual(await controls_in_view(page), []);
    await shot(page, `${at}-search`);
    await page.locator(".searchbox").getByRole("button", { name: "Clear" }).click();

    // The Move dialog: the long folder name on one line with its tooltip, the buttons in reach.
    await page.getByRole("button", { name: "My files", exact: true }).first().click();
    await page.locator(".flist .frow.item").first().waitFor();
    await page.getByRole("button", { name: `More actions for ${LONG}`, exact: true }).click();
    await page.getByRole("menuitem", { name: "Rename" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Upload" }).focus();
    const more = page.getByRole("button", { name: `More actions for ${LONG}`, exact: true });
    await more.focus();
    await more.press("Enter");
    await page.getByRole("menuitem", { name: "Move to…" }).click();
    const move = page.getByRole("dialog", { name: "Move" });
    await move.waitFor();
    await move.getByRole("button", { name: /Cancel/ }).waitFor();
    await shot(page, `${at}-move`);
    await page.keyboard.press("Escape");

    // The Memories settings button keeps a picture when its label gives way.
    await page.getByRole("button", { name: "Memories", exact: true }).click();
    const settings = page.getByRole("button", { name: "Memories settings" });
    assert.equal(await settings.locator("svg").count(), 1);
    assert.deepEqual(await controls_in_view(page), []);
    await shot(page, `${at}-memories`);
    await page.close();
  });
}

// Where the list's header and its columns are, and the toolbar's labels that show.
function list_layout(page) {
  return page.evaluate(() => {
    const box = (element) => element.getBoundingClientRect();
    const header = document.querySelector(".flist .fhead");
    return {
      band: Math.round(box(header).top - box(document.querySelector(".listwrap")).top),
      columns: Array.from(header.children)
        .filter((cell) => box(cell).width > 0)
        .map((cell) => [cell.textContent, Math.round(box(cell).left), Math.round(box(cell).width)]),
      labels: Array.from(document.querySelectorAll(".toolbar .btn-text")).filter((label) => box(label).width > 0).map((label) => label.textContent),
      crumbs: document.querySelector(".crumbs").textContent,
    };
  });
}

// Where the rail begins, and what of the list lies beyond that: header cells and row buttons.
function under_rail(page) {
  return page.evaluate(() => {
    const rail = document.querySelector("aside.rail").getBoundingClientRect();
    const cells = [...document.querySelectorAll(".flist .fhead > *"), ...document.querySelectorAll(".flist .row-btn")];
    const covered = cells.filter((cell) => cell.getBoundingClientRect().width > 0 && cell.getBoundingClientRect().right > rail.left + 0.5);
    const mime = document.querySelector("aside.rail .rail-mime");
    // Lines of the type's text: a word too long for the rail breaks onto more than one.
    return {
      covered: covered.map((cell) => cell.textContent || cell.getAttribute("title") || cell.getAttribute("aria-label")),
      rail_scrolls_sideways: document.querySelector("aside.rail").scrollWidth > document.querySelector("aside.rail").clientWidth,
      mime_lines: (() => {
        const range = document.createRange();
        range.selectNodeContents(mime);
        return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
      })(),
    };
  });
}

for (const size of [
  { width: 1160, height: 780 },
  { width: 1280, height: 800 },
  { width: 1920, height: 1080 },
]) {
  test(`at ${size.width}x${size.height} a first click opens the rail beside the list: the name gives it room, Size and the row buttons stay in view`, { timeout: 60_000 }, async () => {
    const mime = "application/vnd.openxmlformats-officedocument.presentationml.presentation";
    const { token } = await control(world.service, "POST", "/accounts", {});
    const folder = await world.api(token, "POST", "/storage/folders", { name: "Work" });
    await upload_file(world.service, token, "a.pptx", Buffer.from("slides"), mime, folder.id);
    await upload_file(world.service, token, "b.txt", Buffer.from("b"), "text/plain", folder.id);
    const page = await open_app(token, size);
    await open_folder(page);
    await row(page, "a.pptx").waitFor();
    const before = await list_layout(page);
    await row(page, "a.pptx").click({ position: { x: 60, y: 20 } });
    await page.locator("aside.rail").waitFor();
    await page.locator(".bulk-count", { hasText: "1 selected" }).waitFor();
    const count_lines = await page.locator(".bulk-count").evaluate((count) => {
      const range = document.createRange();
      range.selectNodeContents(count);
      return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
    });
    assert.ok(count_lines <= 1, `"1 selected" takes ${count_lines} lines`);
    const unchecked = await dark_checkbox(row(page, "b.txt").getByRole("checkbox"));
    assert.ok(unchecked.fill_ratio < 1.5 && unchecked.edge_width >= 1 && unchecked.edge_ratio >= 3, `dark theme, an unchecked box: ${JSON.stringify(unchecked)}`);
    await row(page, "a.pptx").hover();
    await shot(page, `selected-${size.width}`);
    const after = await list_layout(page);
    // Nothing under the click moves: the header's place, the name column's start, the labels.
    assert.deepEqual([after.band, after.columns[0][1], after.labels], [before.band, before.columns[0][1], before.labels]);
    // The rail's room comes from the name, then from the columns that tell least; Size stays.
    assert.ok(after.columns.some(([name]) => /size/i.test(name)), `columns shown: ${JSON.stringify(after.columns)}`);
    const { covered, rail_scrolls_sideways, mime_lines } = await under_rail(page);
    assert.deepEqual({ covered, rail_scrolls_sideways }, { covered: [], rail_scrolls_sideways: false });
    assert.ok(mime_lines >= 2, "the long type stays on one line");
    // Only the list area's own padding lies between its top and the header.
    assert.ok(before.band <= 4, `an empty band of ${before.band}px above the header`);
    await page.close();
  });
}

test("a search result's rail names its folder, known from a folder opened before the search", { timeout: 60_000 }, async () => {
  const token = await account_with_folder("Documents", [{ name: "Meeting notes.md", size: 5 }]);
  const page = await open_app(token);
  await open_by_name(page, "Documents");
  await row(page, "Meeting notes.md").waitFor();
  await page.getByRole("button", { name: "My files", exact: true }).first().click();
  await page.getByRole("searchbox", { name: "Search" }).fill("Meeting");
  await page.locator(".crumbs .crumb.current", { hasText: "Results for" }).waitFor();
  await row(page, "Meeting notes.md").click({ position: { x: 60, y: 20 } });
  const place = page.locator("aside.rail .rail-pair").filter({ has: page.locator("dt", { hasText: /^In$/ }) }).locator("dd");
  assert.equal(await place.textContent(), "My files / Documents");
  await page.close();
});

// The breadcrumb's buttons as shown: their text, whether the name is cut, and whether the current
// folder ends before New folder does begin.
function crumbs_shown(page) {
  return page.evaluate(() => {
    const buttons = Array.from(document.querySelectorAll(".crumbs button"));
    // The text's own width against its box's: a fraction of a pixel too few already draws "…".
    const cut = (button) => {
      const text = document.createRange();
      text.selectNodeContents(button);
      const style = getComputedStyle(button);
      return text.getBoundingClientRect().width > button.getBoundingClientRect().width - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) + 0.01;
    };
    const current = document.querySelector(".crumbs .crumb.current").getBoundingClientRect();
    const new_folder = document.querySelector(".toolbar button[title='New folder']").getBoundingClientRect();
    return {
      crumbs: buttons.map((button) => button.textContent + (cut(button) ? " (cut)" : "")),
      current_clear: current.right <= new_folder.left && current.right <= document.querySelector(".crumbs").getBoundingClientRect().right,
    };
  });
}

async function open_by_name(page, name) {
  await row(page, name).locator(".name-btn").click();
  await page.locator(".crumbs .crumb.current", { hasText: name }).waitFor();
}

test("at the default size a deep path folds its middle folders into … and keeps the current folder whole", { timeout: 60_000 }, async () => {
  const { token } = await control(world.service, "POST", "/accounts", {});
  let parentId = null;
  const deep = ["Archive", "Old", "Old drafts", "Overflow", "Accounts", "Budget 2026"];
  for (const name of deep) parentId = (await world.api(token, "POST", "/storage/folders", parentId ? { name, parentId } : { name })).id;
  const photos = await world.api(token, "POST", "/storage/folders", { name: "Photos" });
  await world.api(token, "POST", "/storage/folders", { name: "Holiday 26", parentId: photos.id });
  const page = await open_app(token, { width: 1160, height: 780 });

  for (const name of ["Photos", "Holiday 26"]) await open_by_name(page, name);
  assert.deepEqual(await crumbs_shown(page), { crumbs: ["My files", "Photos", "Holiday 26"], current_clear: true });

  await page.getByRole("button", { name: "My files", exact: true }).first().click();
  for (const name of deep) await open_by_name(page, name);
  await shot(page, "deep-path");
  const { crumbs, current_clear } = await crumbs_shown(page);
  assert.ok(current_clear, "the current folder runs under New folder");
  assert.equal(crumbs.at(-1), "Budget 2026");
  assert.deepEqual(crumbs.slice(0, 2), ["My files", "…"]);
  assert.ok(crumbs.every((text) => !text.endsWith("(cut)")), `cut crumbs: ${crumbs}`);
  await page.getByRole("button", { name: "Folders on the way here" }).click();
  const folded = await page.getByRole("menuitem").allTextContents();
  assert.deepEqual([...folded, ...crumbs.slice(2)], deep);
  await page.getByRole("menuitem", { name: "Old", exact: true }).click();
  await page.locator(".crumbs .crumb.current", { hasText: "Old" }).waitFor();
  await row(page, "Old drafts").waitFor();
  await page.close();
});

test("a dialog taller than the window scrolls inside itself and keeps its buttons in reach", { timeout: 60_000 }, async () => {
  const token = await account_with_folder("Work", [{ name: "a.txt", size: 1 }]);
  const page = await open_app(token, { width: 900, height: 240 });
  await open_folder(page);
  await page.locator(".flist .frow.item").first().click({ button: "right", position: { x: 5, y: 5 } });
  await page.getByRole("menuitem", { name: /^Share/ }).click();
  const dialog = page.locator(".modal");
  await dialog.waitFor();
  const box = await dialog.boundingBox();
  assert.ok(box.y >= 0 && box.y + box.height <= 240, `the dialog ${JSON.stringify(box)} leaves the window`);
  const button = await page.getByRole("button", { name: "Create link" }).boundingBox();
  assert.ok(button.y + button.height <= 240, "Create link is out of reach");
  await page.close();
});
