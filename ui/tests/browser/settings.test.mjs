// Settings against the stand-in in chromium: the dialog from the sidebar and a theme that
// survives a reload, two-step sign-in set up from the settings and used at the next sign-in (and
// a recovery code on the web host's sign-in page, once), and deleting the account.
import assert from "node:assert/strict";
import { test } from "node:test";
import { control, totp_code, use_world } from "./support.mjs";

const world = use_world();

const account = (options) => control(world.service, "POST", "/accounts", options);
const settings = (page) => page.getByRole("dialog", { name: "Settings" });
const sign_in_dialog = (page) => page.getByRole("dialog", { name: "Sign in" });

async function open_app(token) {
  const page = await world.browser.newPage();
  if (token) await page.addInitScript((value) => (window.__hostModel = { token: value }), token);
  await page.goto(`${world.harness}?case=app`);
  return page;
}

async function open_settings(page) {
  await page.locator(".side .nav", { hasText: "Settings" }).click();
  await settings(page).waitFor();
}

async function sign_in(page, email, password) {
  const box = sign_in_dialog(page);
  await box.getByLabel("Email", { exact: true }).fill(email);
  await box.getByLabel("Password", { exact: true }).fill(password);
  await box.getByLabel("Password", { exact: true }).press("Enter");
}

test("the sidebar's Settings opens the dialog, and Dark survives a reload", { timeout: 40_000 }, async () => {
  const ann = await account({ email: "ann.settings@example.test", password: "pw-ann" });
  const page = await open_app(ann.token);
  await page.locator(".side .who-email", { hasText: ann.email }).waitFor();
  await open_settings(page);
  await settings(page).getByRole("button", { name: "Set up" }).waitFor();
  await settings(page).getByRole("button", { name: "Dark" }).click();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  await settings(page).getByRole("button", { name: "Done" }).click();
  assert.equal(await settings(page).count(), 0);

  // The start-up's token refresh retired the token the page began with, so it comes back signed out.
  await page.reload();
  await sign_in_dialog(page).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(14, 17, 22)");
  await page.keyboard.press("Escape");
  await open_settings(page);
  assert.equal(await settings(page).getByRole("button", { name: "Dark ✓" }).getAttribute("aria-pressed"), "true");
  await page.evaluate(() => localStorage.setItem("lh:theme", "light"));
  await page.close();
});

// The web host's browser sign-in page, as the system browser shows it; answers where it sent the
// browser (the loopback with a code) or the error it shows.
async function web_sign_in(email, password, code) {
  const page = await world.browser.newPage();
  const web = world.service.apiBase.replace(/\/api$/, "");
  await page.route("http://127.0.0.1:5555/**", (route) => route.fulfill({ status: 200, body: "back at the app" }));
  await page.goto(`${web}/desktop-auth?port=5555&state=st&code_challenge=${"A".repeat(43)}`);
  await page.getByLabel("Email").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByLabel("Two-step code").fill(code);
  await page.getByRole("button", { name: "Sign in" }).click();
  await Promise.any([page.waitForURL(/^http:\/\/127\.0\.0\.1:5555\//), page.locator("#error").waitFor()]);
  const reached = page.url().startsWith("http://127.0.0.1:5555/") && new URL(page.url()).searchParams.has("code");
  const error = reached ? null : await page.locator("#error").textContent();
  await page.close();
  return { reached, error };
}

test("two-step set-up with the shown key's code; the next sign-in asks for a code; a recovery code works once", { timeout: 60_000 }, async () => {
  const bo = await account({ email: "bo.settings@example.test", password: "pw-bo" });
  const page = await open_app(bo.token);
  await page.locator(".side .who-email", { hasText: bo.email }).waitFor();
  await open_settings(page);
  const box = settings(page);
  await box.getByRole("button", { name: "Set up" }).click();
  const qr = box.getByAltText("Two-factor QR code");
  await qr.waitFor();
  assert.ok((await qr.evaluate((img) => img.complete && img.naturalWidth)) > 0, "the QR picture loads");
  const key = (await box.locator(".mfa-key").textContent()).trim();
  await box.getByLabel("6-digit code").fill(`${totp_code(key)} `);
  await box.getByRole("button", { name: "Confirm" }).click();
  await box.getByText("Two-factor authentication is on").waitFor();
  await box.getByText("10 recovery codes left.").waitFor();
  const codes = await box.locator(".recovery-codes span").allTextContents();
  assert.equal(codes.length, 10);
  const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }));
  assert.ok(!stored.includes(key) && !codes.some((code) => stored.includes(code)), "neither key nor codes are stored");

  await box.getByRole("button", { name: "Sign out" }).click();
  await sign_in_dialog(page).waitFor();
  await sign_in(page, bo.email, "pw-bo");
  await page.getByText("Two-step verification").waitFor();
  await page.keyboard.type(totp_code(key));
  await page.locator(".side .who-email", { hasText: bo.email }).waitFor();

  assert.deepEqual(await web_sign_in(bo.email, "pw-bo", codes[0]), { reached: true, error: null });
  assert.deepEqual(await web_sign_in(bo.email, "pw-bo", codes[0]), { reached: false, error: "Invalid code" });
  await open_settings(page);
  await settings(page).getByText("9 recovery codes left.").waitFor();
  await page.close();
});

test("Delete account signs out, and the account can no longer sign in", { timeout: 40_000 }, async () => {
  const cy = await account({ email: "cy.settings@example.test", password: "pw-cy" });
  const page = await open_app(cy.token);
  await page.locator(".side .who-email", { hasText: cy.email }).waitFor();
  await open_settings(page);
  await settings(page).getByRole("button", { name: /Delete account/ }).click();
  const confirm = page.getByRole("dialog", { name: "Delete account" });
  await confirm.getByLabel("Your password").fill("pw-cy");
  await confirm.getByRole("button", { name: "Delete my account" }).click();
  await sign_in_dialog(page).waitFor();
  assert.equal(await settings(page).count(), 0);
  assert.equal(await page.evaluate(() => window.__hostCalls.some((call) => call.cmd === "token_clear")), true);

  await sign_in(page, cy.email, "pw-cy");
  await sign_in_dialog(page).getByText("Invalid email or password").waitFor();
  await page.close();
});
