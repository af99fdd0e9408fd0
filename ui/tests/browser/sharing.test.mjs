// Sharing, file requests and signatures in chromium against the stand-in: public links opened on
// the service's web host, invitations seen by the other account, uploads through a request's
// public page, and a PDF sent for signature.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, upload_file, use_world } from "./support.mjs";

const world = use_world();

const { api } = world;
const web_host = () => world.service.apiBase.replace(/\/api$/, "");

const upload = (token, name, bytes, mimeType, folderId = null) => upload_file(world.service, token, name, bytes, mimeType, folderId);

async function open_app(token) {
  const page = await world.browser.newPage();
  await page.setViewportSize({ width: 1280, height: 800 });
  await page.addInitScript((value) => Object.assign(window, value), { __hostModel: { token } });
  await page.goto(`${world.harness}?case=app`);
  await page.locator(".side .who-email").waitFor();
  await page.waitForFunction(() => window.__hostCalls.some((c) => c.cmd === "token_set"));
  const live = await page.evaluate(() => window.__hostCalls.filter((c) => c.cmd === "token_set").map((c) => c.args.token).pop());
  return { page, token: live };
}

const row = (page, name) => page.locator(".flist .frow.item").filter({ has: page.getByText(name, { exact: true }) });
const toast = (page, text) => page.locator(".toast", { hasText: text }).waitFor();
async function menu_item(page, name, item) {
  await row(page, name).click({ button: "right" });
  await page.getByRole("menu").getByRole("menuitem", { name: item }).click();
}
const writes = async (token) =>
  (await control(world.service, "GET", `/log?token=${encodeURIComponent(token)}&origin=api`)).entries
    .filter((e) => e.method !== "GET" && e.method !== "OPTIONS")
    .map((e) => `${e.method} ${e.path.replace(/^\/api/, "").replace(/[0-9a-f-]{36}/g, "{id}")}`)
    .filter((w) => w.includes(" /signatures"));

test("a file shared with a password opens on the web host, its expiry changes, and removing the link ends it", { timeout: 60_000 }, async () => {
  const account = await control(world.service, "POST", "/accounts", {});
  await upload(account.token, "plan.txt", Buffer.from("the plan"), "text/plain");
  const { page, token } = await open_app(account.token);
  await menu_item(page, "plan.txt", "Share");
  const dialog = page.getByRole("dialog", { name: "Share plan.txt" });
  await dialog.getByText("Create a link so anyone can view this file.").waitFor();
  // An empty expiry reads empty (no grey date that looks chosen), focused as it is when the
  // dialog opens, until a date is typed into it. It shows its placeholder instead, inside the
  // field, and its own button to open the picker.
  const expires = dialog.getByLabel("Expires");
  const ink = () => expires.evaluate((field) => getComputedStyle(field).color);
  const hint = dialog.getByText("No expiry", { exact: true });
  const pick = dialog.getByRole("button", { name: "Choose date" });
  await expires.focus();
  assert.equal(await ink(), "rgba(0, 0, 0, 0)");
  const field_box = await expires.boundingBox();
  const inside = (box) =>
    box.width > 0 && box.height > 0 &&
    box.x >= field_box.x && box.x + box.width <= field_box.x + field_box.width &&
    box.y >= field_box.y && box.y + box.height <= field_box.y + field_box.height;
  assert.ok(await hint.isVisible(), "the empty field shows its placeholder");
  assert.notEqual(await hint.evaluate((node) => getComputedStyle(node).color), "rgba(0, 0, 0, 0)");
  assert.ok(await pick.isVisible(), "the picker button shows");
  for (const box of [await hint.boundingBox(), await pick.boundingBox()]) assert.ok(inside(box), JSON.stringify({ box, field_box }));
  await expires.press("1");
  assert.notEqual(await ink(), "rgba(0, 0, 0, 0)");
  assert.equal(await hint.count(), 0);
  // Part of a date on screen is no date: the link is not made without one.
  await dialog.getByRole("button", { name: "Create link" }).click();
  await dialog.getByText("Enter the whole expiry date, or clear it for no expiry.").waitFor();
  assert.equal(await hint.count(), 0, "the field still shows what was typed");
  await expires.fill("");
  await page.evaluate(() => {
    const show = HTMLInputElement.prototype.showPicker;
    HTMLInputElement.prototype.showPicker = function () {
      window.__pickerOf = this.id;
      return show.call(this);
    };
  });
  await pick.click();
  assert.deepEqual(await page.evaluate(() => [window.__pickerOf, document.activeElement?.id]), ["share-expires", "share-expires"]);
  await page.keyboard.press("Escape");
  await dialog.getByLabel("Password (optional)").fill("open sesame");
  await dialog.getByRole("button", { name: "Create link" }).click();
  await toast(page, "Share link created.");
  const link = await dialog.getByLabel("Link").inputValue();
  assert.ok(link.startsWith(`${web_host()}/s/`), link);

  const visitor = await world.browser.newPage();
  const asked = await visitor.goto(link);
  assert.equal(asked.status(), 401);
  await visitor.getByLabel("Password").fill("open sesame");
  await visitor.getByRole("button", { name: "Open" }).click();
  await visitor.getByRole("link", { name: "Download plan.txt" }).waitFor();

  const in_three_days = new Date(Date.now() + 3 * 86_400_000).toISOString().slice(0, 10);
  await dialog.getByLabel("Expires").fill(in_three_days);
  await dialog.getByRole("button", { name: "Save changes" }).click();
  await toast(page, "Share settings saved.");
  const [year, month, day] = in_three_days.split("-").map(Number);
  const days = Math.floor((new Date(year, month - 1, day, 23, 59, 59).getTime() - Date.now()) / 86_400_000);
  const shared = await api(token, "GET", "/storage/shared");
  const stored = await api(token, "POST", `/storage/files/${shared.files[0].id}/share`);
  const stored_days = (Date.parse(stored.expiresAt) - Date.now()) / 86_400_000;
  assert.ok(stored_days > days - 0.01 && stored_days <= days, `${stored_days} days, sent ${days}`);
  const ends = new Date(stored.expiresAt);
  assert.deepEqual([ends.getFullYear(), ends.getMonth() + 1, ends.getDate()], [year, month, day], "the link ends on the day picked");
  assert.equal(stored.hasPassword, true, "a save without a new password keeps the old one");

  await dialog.getByRole("button", { name: "Stop sharing" }).click();
  await toast(page, "Sharing stopped.");
  assert.equal(await page.getByRole("dialog").count(), 0);
  assert.equal((await visitor.goto(link)).status(), 404);
  await visitor.close();
  await page.close();
});

test("an invited account sees the folder in its Shared with me", { timeout: 60_000 }, async () => {
  const owner = await control(world.service, "POST", "/accounts", {});
  const friend = await control(world.service, "POST", "/accounts", {});
  const team = await api(owner.token, "POST", "/storage/folders", { name: "Team plans" });
  await upload(owner.token, "roadmap.txt", Buffer.from("q1"), "text/plain", team.id);
  const { page } = await open_app(owner.token);
  await menu_item(page, "Team plans", "People with access");
  const dialog = page.getByRole("dialog", { name: "People with access" });
  await dialog.getByText("No one else has access yet. Invite people above to collaborate.").waitFor();
  await dialog.getByLabel("Invite by email").fill(friend.email);
  await dialog.getByLabel("Role for new people").selectOption("EDITOR");
  await dialog.getByRole("button", { name: "Invite", exact: true }).click();
  await toast(page, `Invited ${friend.email}.`);
  assert.equal(await dialog.getByLabel(`Role of ${friend.email}`).inputValue(), "EDITOR");
  await page.close();

  const other = await open_app(friend.token);
  await other.page.getByRole("button", { name: "Shared with me" }).click();
  const shared = other.page.getByRole("table", { name: "Shared with me" });
  assert.match(await shared.getByRole("row").nth(1).textContent(), new RegExp(`Team plans${owner.email.replace(/[.+]/g, "\\$&")}Editor`));
  await shared.getByRole("button", { name: "Team plans" }).click();
  await row(other.page, "roadmap.txt").waitFor();
  await other.page.close();
});

test("a file request takes an upload from someone without an account until it is revoked", { timeout: 60_000 }, async () => {
  const account = await control(world.service, "POST", "/accounts", {});
  await api(account.token, "POST", "/storage/folders", { name: "Inbox" });
  const { page } = await open_app(account.token);
  await menu_item(page, "Inbox", "Request files…");
  const dialog = page.getByRole("dialog", { name: "Request files" });
  assert.equal(await dialog.getByLabel("Title").inputValue(), "Files for Inbox");
  await dialog.getByRole("button", { name: "Create link" }).click();
  await toast(page, "Upload link created.");
  const link = await dialog.getByLabel("Upload link").inputValue();
  await dialog.getByRole("button", { name: "Done" }).click();

  const visitor = await world.browser.newPage();
  await visitor.goto(link);
  await visitor.getByLabel("Files").setInputFiles({ name: "receipt.txt", mimeType: "text/plain", buffer: Buffer.from("paid") });
  await visitor.getByRole("button", { name: "Upload" }).click();
  await visitor.getByText("Uploaded 1 file. Thank you!").waitFor();

  await page.getByRole("button", { name: "Inbox", exact: true }).click();
  await row(page, "receipt.txt").waitFor();
  await page.getByRole("button", { name: "File requests" }).click();
  const card = page.getByRole("group", { name: "Files for Inbox" });
  await card.getByText("Active").waitFor();
  assert.match(await card.textContent(), /1 upload · Inbox/);
  await card.getByRole("button", { name: "Revoke link" }).click();
  await page.getByText("No file requests yet").waitFor();

  assert.equal((await visitor.goto(link)).status(), 410);
  await visitor.getByText("This upload link is no longer accepting files.").waitFor();
  await visitor.close();
  await page.close();
});

test("a PDF sent for signature lands on Signatures; a failing second step sends nothing more", { timeout: 60_000 }, async () => {
  const account = await control(world.service, "POST", "/accounts", {});
  await upload(account.token, "lease.pdf", Buffer.from("%PDF-1.4"), "application/pdf");
  const { page, token } = await open_app(account.token);

  await control(world.service, "POST", "/faults", { path: "/api/signatures/*/layout", method: "PUT", token, status: 500, body: { statusCode: 500, message: "Layout store down" } });
  await menu_item(page, "lease.pdf", "Send for signature…");
  let dialog = page.getByRole("dialog", { name: "Send for signature" });
  await dialog.getByText("3 free sends left this month.").waitFor();
  await dialog.getByLabel("Signer 1 email").fill("ann@example.org");
  await dialog.getByRole("button", { name: "Send to 1 signer" }).click();
  await dialog.getByText("Layout store down").waitFor();
  assert.deepEqual(await writes(token), ["POST /signatures", "PUT /signatures/{id}/layout"]);
  await dialog.getByRole("button", { name: "Cancel" }).click();

  // The send succeeds but answers with no body: still one send, and the app moves on.
  await control(world.service, "POST", "/faults", { path: "/api/signatures/*/send", method: "POST", token, emptyBody: true });
  await menu_item(page, "lease.pdf", "Send for signature…");
  dialog = page.getByRole("dialog", { name: "Send for signature" });
  await dialog.getByLabel("Title").fill("Flat lease");
  await dialog.getByLabel("Signer 1 email").fill("ann@example.org");
  await dialog.getByRole("button", { name: "Send to 1 signer" }).click();
  await toast(page, "Sent for signature.");
  const card = page.getByRole("button", { name: /Flat lease/ });
  await card.waitFor();
  assert.match(await card.textContent(), /Awaiting signatures · 0\/1 signed/);
  assert.equal((await writes(token)).filter((w) => w === "POST /signatures/{id}/send").length, 1);

  await card.click();
  const request = page.getByRole("dialog", { name: "Signature request" });
  await request.getByRole("button", { name: "Send reminder" }).click();
  await toast(page, "Reminder sent.");
  await request.getByRole("button", { name: "Cancel request" }).click();
  await toast(page, "Request cancelled.");
  await request.getByText(/^Cancelled/).waitFor();
  await page.close();
});
