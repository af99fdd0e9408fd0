// The application frame in chromium against the stand-in: sign-in in both steps, remembered
// email, sign-out and its host calls, start-up with a dead token, the error screen, keyboard use.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, totp_code, use_world } from "./support.mjs";

const world = use_world();

async function open_app(model) {
  const page = await world.browser.newPage();
  if (model) await page.addInitScript((value) => (window.__hostModel = value), model);
  await page.goto(`${world.harness}?case=app`);
  return page;
}

const account = (options = {}) => control(world.service, "POST", "/accounts", options);
const host_calls = (page) => page.evaluate(() => window.__hostCalls.map((call) => call.cmd));
const dialog = (page) => page.getByRole("dialog", { name: "Sign in" });

// Both fields are filled before the tick box is touched: leaving an empty field shows its error
// line, which moves the rows below it.
async function sign_in(page, email, password, remember) {
  const box = dialog(page);
  await box.getByLabel("Email", { exact: true }).fill(email);
  await box.getByLabel("Password", { exact: true }).fill(password);
  if (remember !== undefined) await box.getByLabel("Remember my email").setChecked(remember);
  await box.getByLabel("Password", { exact: true }).press("Enter");
}

async function signed_in_as(page, email) {
  await page.locator(".side .who-email", { hasText: email }).waitFor();
  assert.equal(await dialog(page).count(), 0);
}

test("password sign-in shows the user and My files", { timeout: 30_000 }, async () => {
  const ann = await account({ email: "ann.browser@example.test", password: "s3cret!" });
  await fetch(`${world.service.apiBase}/storage/folders`, {
    method: "POST",
    headers: { Authorization: `Bearer ${ann.token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ name: "Taxes" }),
  });
  const page = await open_app();
  await dialog(page).waitFor();
  await sign_in(page, "  ann.browser@example.test ", "s3cret!");
  await signed_in_as(page, "ann.browser@example.test");
  assert.equal(await page.locator(".crumbs .crumb.current").textContent(), "My files");
  await page.getByRole("button", { name: "Taxes", exact: true }).waitFor();
  const calls = await page.evaluate(() => window.__hostCalls.filter((call) => call.cmd === "token_set").length);
  assert.equal(calls >= 1, true);
  await page.close();
});

// A two-step account at its code step; the first box has focus, so the code can be typed.
async function at_code_step(name) {
  const made = await account({ email: `${name}.browser@example.test`, password: `pw-${name}`, twoStep: true });
  const page = await open_app();
  await dialog(page).waitFor();
  await sign_in(page, made.email, `pw-${name}`);
  await page.getByText("Two-step verification").waitFor();
  return { page, made, right: totp_code(made.totpSecret) };
}

test("a two-step account signs in with its code, typed digit by digit", { timeout: 30_000 }, async () => {
  const { page, made, right } = await at_code_step("bo");
  await page.keyboard.type(right);
  await signed_in_as(page, made.email);
  await page.close();
});

test("a wrong code shows the service's text and keeps the dialog", { timeout: 30_000 }, async () => {
  const { page, right } = await at_code_step("cy");
  await page.keyboard.type(right === "000000" ? "111111" : "000000");
  await dialog(page).locator(".form-err", { hasText: "Invalid code" }).waitFor();
  await page.close();
});

test("Remember my email keeps the email for the next sign-in, and unticked forgets it", { timeout: 40_000 }, async () => {
  const di = await account({ email: "di.browser@example.test", password: "pw-di" });
  const page = await open_app();
  await dialog(page).waitFor();
  await sign_in(page, di.email, "pw-di");
  await signed_in_as(page, di.email);
  await page.getByRole("button", { name: "Sign out" }).click();
  await dialog(page).waitFor();
  assert.equal(await dialog(page).getByLabel("Email", { exact: true }).inputValue(), "");

  await page.reload();
  await dialog(page).waitFor();
  await sign_in(page, di.email, "pw-di", true);
  await signed_in_as(page, di.email);
  await page.getByRole("button", { name: "Sign out" }).click();
  await page.reload();
  await dialog(page).waitFor();
  assert.equal(await dialog(page).getByLabel("Email", { exact: true }).inputValue(), di.email);
  assert.equal(await dialog(page).getByLabel("Remember my email").isChecked(), true);

  await sign_in(page, di.email, "pw-di", false);
  await signed_in_as(page, di.email);
  assert.equal(await page.evaluate(() => localStorage.getItem("lh:si:email")), null);
  await page.close();
});

test("sign-out on Trash unmounts, then clears the token; signing in again shows Trash", { timeout: 30_000 }, async () => {
  const ed = await account({ email: "ed.browser@example.test", password: "pw-ed" });
  const page = await open_app({ token: ed.token });
  await signed_in_as(page, ed.email);
  await page.getByRole("button", { name: "Trash" }).click();
  await page.locator(".crumbs .crumb.current", { hasText: "Trash" }).waitFor();
  // A drive letter left by an older build: sign-out lets it go too.
  await page.evaluate(() => localStorage.setItem("lh:sync:driveLetter", "K"));
  await page.evaluate(() => window.__hostCalls.splice(0));
  await page.getByRole("button", { name: "Sign out" }).click();
  await dialog(page).waitFor();
  const calls = (await host_calls(page)).filter((cmd) => ["unmount_vfs", "unmount_drive", "token_clear"].includes(cmd));
  assert.deepEqual(calls, ["unmount_vfs", "unmount_drive", "token_clear"]);
  assert.equal(await page.evaluate(() => localStorage.getItem("lh:token")), null);
  assert.equal(await page.getByText("Sign in to see your Lumenhold Drive.").count(), 1);

  await sign_in(page, ed.email, "pw-ed");
  await signed_in_as(page, ed.email);
  assert.equal(await page.locator(".crumbs .crumb.current").textContent(), "Trash");
  assert.equal((await page.locator(".side .nav.active").textContent()).trim(), "Trash");
  await page.close();
});

test("a stored token that /auth/me refuses opens the sign-in dialog and is cleared", { timeout: 30_000 }, async () => {
  const page = await open_app({ token: "not-a-token" });
  await dialog(page).waitFor();
  assert.ok((await host_calls(page)).includes("token_clear"));
  assert.equal(await page.getByRole("button", { name: /^\?? ?Sign in$/ }).count() >= 1, true);
  await page.close();
});

test("the error screen's Try again runs the whole start-up again", { timeout: 30_000 }, async () => {
  const fay = await account({ email: "fay.browser@example.test", password: "pw-fay" });
  const page = await open_app({ token: fay.token });
  await signed_in_as(page, fay.email);
  const before_gets = (await host_calls(page)).filter((cmd) => cmd === "token_get").length;
  const errors = [];
  page.on("console", (message) => message.type() === "error" && errors.push(message.text()));
  await page.evaluate(() => window.dispatchEvent(new Event("lumen-test-render-fault")));
  await page.getByText("Something went wrong on this screen.").waitFor();
  assert.ok(errors.some((text) => text.startsWith("render error")));
  await page.getByRole("button", { name: "Try again" }).click();
  await signed_in_as(page, fay.email);
  const after_gets = (await host_calls(page)).filter((cmd) => cmd === "token_get").length;
  assert.ok(after_gets > before_gets, `token_get ran ${before_gets} then ${after_gets} times`);
  await page.close();
});

test("keyboard only: sign in, move through the sidebar, and focus returns to the dialog's opener", { timeout: 40_000 }, async () => {
  const gus = await account({ email: "gus.browser@example.test", password: "pw-gus" });
  const page = await open_app();
  await dialog(page).waitFor();
  const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") || document.activeElement?.id || document.activeElement?.textContent);
  assert.equal(await focused(), "signin-email");
  // Escape closes the dialog; the sidebar's Sign in then opens it and gets the focus back.
  await page.keyboard.press("Escape");
  assert.equal(await dialog(page).count(), 0);
  const opener = page.locator(".side .signin-btn");
  await opener.focus();
  await page.keyboard.press("Enter");
  await dialog(page).waitFor();
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => document.activeElement?.classList.contains("signin-btn")), true);

  await page.keyboard.press("Enter");
  await dialog(page).waitFor();
  await page.keyboard.type(gus.email);
  await page.keyboard.press("Tab");
  await page.keyboard.type("pw-gus");
  await page.keyboard.press("Enter");
  await signed_in_as(page, gus.email);

  // Tab through the sidebar to Recent and open it with the keyboard.
  await page.locator(".side .nav", { hasText: "My files" }).focus();
  await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.locator(".crumbs .crumb.current", { hasText: "Recent" }).waitFor();
  // The toolbar's search box is reachable and typing into it searches on My files.
  await page.locator(".side .nav", { hasText: "My files" }).focus();
  await page.keyboard.press("Enter");
  await page.getByRole("searchbox", { name: "Search" }).focus();
  await page.keyboard.type("zz");
  await page.getByText("Results for “zz”").waitFor();
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Enter");
  assert.equal(await page.getByRole("searchbox", { name: "Search" }).inputValue(), "");
  await page.close();
});
