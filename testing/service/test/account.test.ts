// The account's own settings: two-step sign-in with its QR set-up and one-time recovery codes,
// deleting the account with everything it holds, the contact form, and the email-in address.
import assert from "node:assert/strict";
import zlib from "node:zlib";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { totpCode } from "../src/totp.ts";
import { api, getObject, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

let counter = 0;
async function newAccount() {
  counter += 1;
  return svc.createAccount({ email: `settings-${counter}-${Date.now()}@example.test`, password: "pw-1" });
}

async function login(email: string, password = "pw-1") {
  return api(svc, null, "POST", "/auth/desktop/login", { email, password });
}

/** The second step of a fresh password sign-in, with `code`. */
async function secondStep(email: string, code: string) {
  const first = await login(email);
  assert.equal(first.json.mfaRequired, true);
  return api(svc, null, "POST", "/auth/desktop/mfa", { mfaToken: first.json.mfaToken, code });
}

/** Width, height and pixel rows of an 8-bit greyscale PNG, checking its chunks' lengths. */
function readGreyPng(bytes: Buffer): { width: number; height: number; pixels: Buffer } {
  assert.deepEqual([...bytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  let at = 8;
  let width = 0;
  let height = 0;
  const data: Buffer[] = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString("ascii", at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === "IHDR") {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.deepEqual([body[8], body[9]], [8, 0]);
    }
    if (type === "IDAT") data.push(body);
    at += 12 + length;
  }
  assert.equal(at, bytes.length);
  return { width, height, pixels: zlib.inflateSync(Buffer.concat(data)) };
}

describe("two-step sign-in from the settings", () => {
  it("set-up gives a QR picture and key; the key's code turns it on and sign-in then asks for a code", async () => {
    const ann = await newAccount();
    assert.deepEqual((await api(svc, ann.token, "GET", "/auth/mfa/status")).json, { enabled: false, required: false, recoveryCodesRemaining: 0 });
    const setup = await api(svc, ann.token, "POST", "/auth/mfa/setup");
    assert.equal(setup.status, 201);
    const { qrCode, manualKey } = setup.json;
    assert.match(manualKey, /^[A-Z2-7]{32}$/);
    assert.match(qrCode, /^data:image\/png;base64,/);
    const png = readGreyPng(Buffer.from(qrCode.slice(qrCode.indexOf(",") + 1), "base64"));
    assert.equal(png.width, png.height);
    assert.equal(png.pixels.length, png.height * (png.width + 1));
    assert.ok(png.pixels.includes(0) && png.pixels.includes(255));

    const wrong = totpCode(manualKey) === "000000" ? "111111" : "000000";
    assert.equal((await api(svc, ann.token, "POST", "/auth/mfa/enable", { code: wrong })).status, 400);
    // Still one step before the right code; a sign-in hands out a new token and retires the old.
    const token = (await login(ann.email)).json.token;
    const enabled = await api(svc, token, "POST", "/auth/mfa/enable", { code: `${totpCode(manualKey)} ` });
    assert.equal(enabled.status, 201);
    assert.equal(enabled.json.recoveryCodes.length, 10);
    assert.equal(new Set(enabled.json.recoveryCodes).size, 10);
    assert.deepEqual((await api(svc, token, "GET", "/auth/mfa/status")).json, { enabled: true, required: false, recoveryCodesRemaining: 10 });

    const signedIn = await secondStep(ann.email, totpCode(manualKey));
    assert.equal(signedIn.status, 201);
    assert.equal(typeof signedIn.json.token, "string");
  });

  it("a recovery code signs in once, through the API or the web host's page; new codes retire the old", async () => {
    const bo = await newAccount();
    const { manualKey } = (await api(svc, bo.token, "POST", "/auth/mfa/setup")).json;
    const codes: string[] = (await api(svc, bo.token, "POST", "/auth/mfa/enable", { code: totpCode(manualKey) })).json.recoveryCodes;
    assert.equal((await secondStep(bo.email, codes[0]!)).status, 201);
    assert.equal((await secondStep(bo.email, codes[0]!)).status, 401);

    // The page reached by the browser sign-in takes a recovery code in its code field, once.
    const web = svc.apiBase.replace(/\/api$/, "");
    const submit = (code: string) =>
      fetch(`${web}/desktop-auth`, {
        method: "POST",
        redirect: "manual",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: new URLSearchParams({ port: "5555", state: "s", code_challenge: "a".repeat(43), email: bo.email, password: "pw-1", code, action: "sign-in" }),
      });
    assert.equal((await submit(codes[1]!)).status, 302);
    assert.equal((await submit(codes[1]!)).status, 401);
    const token = (await secondStep(bo.email, totpCode(manualKey))).json.token;
    assert.equal((await api(svc, token, "GET", "/auth/mfa/status")).json.recoveryCodesRemaining, 8);

    const badPassword = await api(svc, token, "POST", "/auth/mfa/recovery-codes/regenerate", { password: "nope", code: totpCode(manualKey) });
    assert.equal(badPassword.status, 401);
    const renewed = await api(svc, token, "POST", "/auth/mfa/recovery-codes/regenerate", { password: "pw-1", code: totpCode(manualKey) });
    assert.equal(renewed.status, 201);
    assert.equal((await secondStep(bo.email, codes[2]!)).status, 401);
    assert.equal((await api(svc, token, "GET", "/auth/mfa/status")).json.recoveryCodesRemaining, 10);
  });

  it("turning off needs the password and a code; then sign-in takes one step again", async () => {
    const cy = await newAccount();
    const { manualKey } = (await api(svc, cy.token, "POST", "/auth/mfa/setup")).json;
    await api(svc, cy.token, "POST", "/auth/mfa/enable", { code: totpCode(manualKey) });
    const token = (await secondStep(cy.email, totpCode(manualKey))).json.token;
    for (const [body, status] of [
      [{ password: "", code: "" }, 401],
      [{ password: "pw-1", code: "" }, 401],
      [{ password: "pw-1" }, 400],
    ] as const) {
      assert.equal((await api(svc, token, "POST", "/auth/mfa/disable", body)).status, status, JSON.stringify(body));
    }
    assert.equal((await api(svc, token, "POST", "/auth/mfa/disable", { password: "pw-1", code: totpCode(manualKey) })).status, 201);
    assert.deepEqual((await api(svc, token, "GET", "/auth/mfa/status")).json, { enabled: false, required: false, recoveryCodesRemaining: 0 });
    assert.equal(typeof (await login(cy.email)).json.token, "string");
  });

  it("enable without a set-up, or a second set-up once on, is refused", async () => {
    const di = await newAccount();
    assert.equal((await api(svc, di.token, "POST", "/auth/mfa/enable", { code: "123456" })).status, 400);
    const first = (await api(svc, di.token, "POST", "/auth/mfa/setup")).json.manualKey;
    const second = (await api(svc, di.token, "POST", "/auth/mfa/setup")).json.manualKey;
    assert.notEqual(first, second);
    assert.equal((await api(svc, di.token, "POST", "/auth/mfa/enable", { code: totpCode(second) })).status, 201);
    assert.equal((await api(svc, di.token, "POST", "/auth/mfa/setup")).status, 400);
  });
});

describe("deleting the account", () => {
  it("a wrong password keeps everything; the right one erases the files and the sign-in", async () => {
    const ed = await newAccount();
    const other = await newAccount();
    const file = await uploadSmall(svc, ed.token, "a.txt", Buffer.from("hello"));
    const kept = await uploadSmall(svc, other.token, "b.txt", Buffer.from("world"));
    const link = (await api(svc, ed.token, "GET", `/storage/files/${file.id}/download-url`)).json.url;

    assert.equal((await api(svc, ed.token, "POST", "/profile/delete-account", { password: "pw-2" })).status, 401);
    assert.equal((await api(svc, ed.token, "GET", "/storage/browse")).status, 200);

    const deleted = await api(svc, ed.token, "POST", "/profile/delete-account", { password: "pw-1" });
    assert.equal(deleted.status, 201);
    assert.equal((await api(svc, ed.token, "GET", "/auth/me")).status, 401);
    assert.equal((await login(ed.email)).status, 401);
    assert.equal((await getObject(link)).status, 404);
    const otherLink = (await api(svc, other.token, "GET", `/storage/files/${kept.id}/download-url`)).json.url;
    assert.equal((await getObject(otherLink)).bytes.toString(), "world");
  });
});

describe("the contact form and the email-in address", () => {
  it("contact takes the four members with a message that is not blank", async () => {
    const message = { name: "Fay", email: "fay@example.test", topic: "Lumenhold Drive (desktop)", message: "Works well" };
    assert.equal((await api(svc, null, "POST", "/contact", message)).status, 201);
    for (const body of [{ ...message, message: "   " }, { name: "Fay", email: "fay@example.test", topic: "t" }, { ...message, extra: 1 }]) {
      assert.equal((await api(svc, null, "POST", "/contact", body)).status, 400, JSON.stringify(body));
    }
  });

  it("the address stays until a new one is asked for", async () => {
    const gus = await newAccount();
    const first = (await api(svc, gus.token, "GET", "/ingest/alias")).json;
    assert.equal(first.enabled, true);
    assert.match(first.address, /^[0-9a-f]{16}@in\.lumenhold\.test$/);
    assert.deepEqual((await api(svc, gus.token, "GET", "/ingest/alias")).json, first);
    const renewed = await api(svc, gus.token, "POST", "/ingest/alias/regenerate");
    assert.equal(renewed.status, 201);
    assert.notEqual(renewed.json.address, first.address);
    assert.equal((await api(svc, gus.token, "GET", "/ingest/alias")).json.address, renewed.json.address);
    assert.equal((await api(svc, null, "GET", "/ingest/alias")).status, 401);
  });
});
