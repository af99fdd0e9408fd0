// The sign-in family: two-step codes, the browser sign-in page with its one-time code and PKCE
// exchange, and the storage breakdown the sidebar shows.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { base32Encode, totpCode, totpMatches } from "../src/totp.ts";
import { api, uploadSmall } from "./helpers.ts";

let svc: TestService;
let webOrigin: string;
before(async () => {
  svc = await startTestService();
  webOrigin = svc.apiBase.replace(/\/api$/, "");
});
after(async () => {
  await svc.stop();
});

describe("time-based codes", () => {
  // RFC 6238, appendix B (SHA-1 secret "12345678901234567890"), cut to six digits.
  const secret = base32Encode(Buffer.from("12345678901234567890"));
  for (const [time, code] of [
    [59, "287082"],
    [1111111109, "081804"],
    [1234567890, "005924"],
    [2000000000, "279037"],
  ] as const) {
    it(`at ${time} the code is ${code}, and one step either side still matches`, () => {
      assert.equal(totpCode(secret, time), code);
      assert.equal(totpMatches(secret, code, time + 30), true);
      assert.equal(totpMatches(secret, code, time - 30), true);
      assert.equal(totpMatches(secret, code, time + 90), false);
    });
  }
});

async function twoStepLogin(email: string) {
  const account = await svc.createAccount({ email, password: "pw", twoStep: true });
  assert.match(account.totpSecret ?? "", /^[A-Z2-7]{32}$/);
  const login = await api(svc, null, "POST", "/auth/desktop/login", { email, password: "pw" });
  assert.equal(login.status, 201, login.text);
  return { account, mfaToken: login.json.mfaToken as string };
}

describe("tokens of several sign-ins", () => {
  it("a password sign-in leaves earlier tokens working; a refresh retires only the token it was called with", async () => {
    const account = await svc.createAccount({ email: "two-devices@example.test", password: "pw" });
    const login = await api(svc, null, "POST", "/auth/desktop/login", { email: "two-devices@example.test", password: "pw" });
    assert.equal(login.status, 201, login.text);
    const second = login.json.token as string;
    const status = async (token: string) => (await api(svc, token, "GET", "/auth/me")).status;
    assert.deepEqual([await status(account.token), await status(second)], [200, 200]);
    // The control API still knows the account by its first token.
    const log = await fetch(`${svc.controlBase}/log?token=${encodeURIComponent(account.token)}`);
    assert.equal(log.status, 200, await log.text());

    const refreshed = await api(svc, second, "POST", "/auth/desktop/refresh");
    assert.equal(refreshed.status, 201, refreshed.text);
    const third = refreshed.json.token as string;
    assert.deepEqual([await status(account.token), await status(second), await status(third)], [200, 401, 200]);
  });
});

describe("POST /auth/desktop/mfa", () => {
  it("a right code signs in once; a wrong one is refused with the service's text", async () => {
    const { account, mfaToken } = await twoStepLogin("mfa-ok@example.test");
    const right = totpCode(account.totpSecret!);
    const wrong = right === "000000" ? "111111" : "000000";
    const refused = await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken, code: wrong });
    assert.deepEqual([refused.status, refused.json.message], [401, "Invalid code"]);

    const ok = await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken, code: right });
    assert.equal(ok.status, 201, ok.text);
    assert.deepEqual(ok.json.user, { id: account.id, email: "mfa-ok@example.test" });
    assert.equal((await api(svc, ok.json.token, "GET", "/auth/me")).status, 200);

    const again = await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken, code: right });
    assert.equal(again.status, 401);
  });

  it("five wrong codes end the step token", async () => {
    const { account, mfaToken } = await twoStepLogin("mfa-many@example.test");
    const right = totpCode(account.totpSecret!);
    const wrong = right === "000000" ? "111111" : "000000";
    for (let i = 0; i < 5; i++) await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken, code: wrong });
    const late = await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken, code: right });
    assert.deepEqual([late.status, late.json.message], [401, "Your sign-in has expired. Please sign in again."]);
  });

  it("an unknown step token or a malformed body is refused", async () => {
    assert.equal((await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken: "nope", code: "123456" })).status, 401);
    assert.equal((await api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken: "nope" })).status, 400);
  });
});

function pkcePair() {
  const verifier = crypto.randomBytes(32).toString("base64url");
  return { verifier, challenge: crypto.createHash("sha256").update(verifier).digest("base64url") };
}

async function webSignIn(challenge: string, form: Record<string, string>, port = 54321, state = "st<&>") {
  const query = new URLSearchParams({ port: String(port), state, code_challenge: challenge });
  const shown = await fetch(`${webOrigin}/desktop-auth?${query}`);
  const html = await shown.text();
  assert.equal(shown.status, 200);
  assert.ok(html.includes("st&#60;&#38;&#62;"), "the state is echoed escaped");
  const body = new URLSearchParams({ port: String(port), state, code_challenge: challenge, ...form });
  return fetch(`${webOrigin}/desktop-auth`, {
    method: "POST",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body,
    redirect: "manual",
  });
}

describe("browser sign-in", () => {
  it("the page redirects to the loopback with a code that exchanges once, with the right verifier only", async () => {
    const account = await svc.createAccount({ email: "web@example.test", password: "pw" });
    const { verifier, challenge } = pkcePair();
    const sent = await webSignIn(challenge, { email: "web@example.test", password: "pw", action: "sign-in" });
    assert.equal(sent.status, 302);
    const back = new URL(sent.headers.get("location")!);
    assert.equal(back.origin, "http://127.0.0.1:54321");
    assert.equal(back.searchParams.get("state"), "st<&>");
    const code = back.searchParams.get("code")!;

    const other = pkcePair();
    const stolen = await api(svc, null, "POST", "/auth/desktop/exchange", { code, codeVerifier: other.verifier });
    assert.deepEqual([stolen.status, stolen.json.message], [400, "Code verifier does not match"]);
    // The failed attempt used the code up.
    const late = await api(svc, null, "POST", "/auth/desktop/exchange", { code, codeVerifier: verifier });
    assert.deepEqual([late.status, late.json.message], [400, "Invalid or expired sign-in code"]);

    const second = await webSignIn(challenge, { email: "web@example.test", password: "pw", action: "sign-in" });
    const code2 = new URL(second.headers.get("location")!).searchParams.get("code")!;
    const ok = await api(svc, null, "POST", "/auth/desktop/exchange", { code: code2, codeVerifier: verifier });
    assert.equal(ok.status, 201, ok.text);
    assert.deepEqual(ok.json.user, { id: account.id, email: "web@example.test" });
    assert.equal((await api(svc, ok.json.token, "GET", "/auth/me")).status, 200);
    const replay = await api(svc, null, "POST", "/auth/desktop/exchange", { code: code2, codeVerifier: verifier });
    assert.equal(replay.status, 400);
  });

  it("a two-step account needs its code on the page; a wrong password stays on the page", async () => {
    const account = await svc.createAccount({ email: "web2@example.test", password: "pw", twoStep: true });
    const { challenge } = pkcePair();
    const noCode = await webSignIn(challenge, { email: "web2@example.test", password: "pw", action: "sign-in" });
    assert.equal(noCode.status, 401);
    assert.match(await noCode.text(), /Invalid code/);
    const badPassword = await webSignIn(challenge, { email: "web2@example.test", password: "x", action: "sign-in" });
    assert.match(await badPassword.text(), /Invalid email or password/);
    const ok = await webSignIn(challenge, {
      email: "web2@example.test",
      password: "pw",
      code: totpCode(account.totpSecret!),
      action: "sign-in",
    });
    assert.equal(ok.status, 302);
    assert.ok(new URL(ok.headers.get("location")!).searchParams.get("code"));
  });

  it("cancel returns to the loopback with the state and no code", async () => {
    const { challenge } = pkcePair();
    const sent = await webSignIn(challenge, { action: "cancel" });
    const back = new URL(sent.headers.get("location")!);
    assert.equal(back.searchParams.get("code"), null);
    assert.equal(back.searchParams.get("state"), "st<&>");
  });

  for (const [what, query] of [
    ["a port that is not a number", "port=x&state=s&code_challenge=" + "a".repeat(43)],
    ["no state", "port=5&code_challenge=" + "a".repeat(43)],
    ["a plain challenge", "port=5&state=s&code_challenge=short"],
  ]) {
    it(`the page refuses ${what}`, async () => {
      assert.equal((await fetch(`${webOrigin}/desktop-auth?${query}`)).status, 400);
    });
  }
});

describe("GET /storage/breakdown", () => {
  it("counts live files by kind, in a fixed order", async () => {
    const account = await svc.createAccount();
    await uploadSmall(svc, account.token, "a.pdf", Buffer.alloc(10));
    await uploadSmall(svc, account.token, "b.PNG", Buffer.alloc(20));
    await uploadSmall(svc, account.token, "c.png", Buffer.alloc(5));
    await uploadSmall(svc, account.token, "d.bin", Buffer.alloc(1));
    const got = await api(svc, account.token, "GET", "/storage/breakdown");
    assert.equal(got.status, 200);
    assert.equal(got.json.used, 36);
    assert.deepEqual(
      got.json.byType.map((row: any) => [row.key, row.count, row.bytes]),
      [["pdf", 1, 10], ["image", 2, 25], ["doc", 0, 0], ["other", 1, 1]],
    );
    assert.equal((await api(svc, null, "GET", "/storage/breakdown")).status, 401);
  });
});
