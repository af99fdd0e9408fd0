// The object store refuses presigned URLs that were changed or have expired, and the request
// conventions around it: no Authorization there, CORS for the app, control API apart from /api.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { api, getObject, putObject, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

function tamper(url: string, change: (u: URL) => void): string {
  const parsed = new URL(url);
  change(parsed);
  return parsed.toString();
}

describe("presigned URLs", () => {
  it("refuses a changed signature, path, expiry or method with 403", async () => {
    const { token } = await svc.createAccount();
    const file = await uploadSmall(svc, token, "s.txt", Buffer.from("signed"));
    const url = (await api(svc, token, "GET", `/storage/files/${file.id}/download-url`)).json.url as string;
    const signature = new URL(url).searchParams.get("X-Signature")!;
    const changed = [
      tamper(url, (u) => u.searchParams.set("X-Signature", `${signature.slice(0, -1)}${signature.endsWith("0") ? "1" : "0"}`)),
      tamper(url, (u) => (u.pathname += "x")),
      tamper(url, (u) => u.searchParams.set("X-Expires", String(Number(u.searchParams.get("X-Expires")) + 60))),
    ];
    for (const bad of changed) {
      const got = await getObject(bad);
      assert.equal(got.status, 403);
      assert.match(got.bytes.toString(), /<Code>SignatureDoesNotMatch<\/Code>/);
    }
    assert.equal((await putObject(url, Buffer.from("overwrite"))).status, 403);
    assert.equal((await getObject(url)).status, 200);
  });

  it("refuses an expired URL with 403", async () => {
    const { token } = await svc.createAccount({ urlTtlSeconds: -1 });
    const granted = await api(svc, token, "POST", "/storage/upload-url", {
      folderId: null, mimeType: "text/plain", name: "late.txt", size: 4,
    });
    const got = await putObject(granted.json.url, Buffer.from("late"));
    assert.equal(got.status, 403);
    assert.match(got.text, /<Message>Request has expired<\/Message>/);
  });

  it("records and refuses an Authorization header on the object store", async () => {
    const { token } = await svc.createAccount();
    const file = await uploadSmall(svc, token, "a.txt", Buffer.from("x"));
    const url = (await api(svc, token, "GET", `/storage/files/${file.id}/download-url`)).json.url as string;
    const res = await fetch(url, { headers: { Authorization: `Bearer ${token}` } });
    assert.equal(res.status, 400);
    const entry = (await svc.log({ token, origin: "object" })).at(-1);
    assert.equal(entry!.headers.authorization, `Bearer ${token}`);
  });
});

describe("API conventions", () => {
  it("answers the statuses and texts by which the client classifies failures", async () => {
    const verified = await svc.createAccount({ quota: 100, maxSingleUpload: 50 });
    const unverified = await svc.createAccount({ unverified: true });
    const body = (size: number) => ({ folderId: null, mimeType: "text/plain", name: "f.txt", size });
    const cases: [string, string | null, number, number, RegExp][] = [
      ["no token", null, 10, 401, /Unauthorized/],
      ["unknown token", "nope", 10, 401, /Unauthorized/],
      ["unverified email", unverified.token, 10, 403, /verify your email/],
      ["single upload above its limit", verified.token, 60, 400, /large/],
    ];
    for (const [what, token, size, status, text] of cases) {
      const reply = await api(svc, token, "POST", "/storage/upload-url", body(size));
      assert.equal(reply.status, status, what);
      assert.match(reply.json.message, text, what);
    }
    const quota = await api(svc, verified.token, "POST", "/storage/multipart/create", body(101));
    assert.equal(quota.status, 400);
    assert.match(quota.json.message, /exceed/);
    assert.doesNotMatch(quota.json.message, /large/);
  });

  it("validates bodies strictly and answers 404 for unknown ids", async () => {
    const { token } = await svc.createAccount();
    const cases: [string, string, string, unknown, number][] = [
      ["missing member", "POST", "/storage/upload-url", { mimeType: "a", name: "b" }, 400],
      ["size as text", "POST", "/storage/upload-url", { mimeType: "a", name: "b", size: "1" }, 400],
      ["fractional size", "POST", "/storage/upload-url", { mimeType: "a", name: "b", size: 1.5 }, 400],
      ["name with a slash", "POST", "/storage/folders", { name: "a/b", parentId: null }, 400],
      ["unknown parent", "POST", "/storage/folders", { name: "a", parentId: "missing" }, 404],
      ["unknown file", "GET", "/storage/files/missing/download-url", undefined, 404],
      ["unknown folder", "PATCH", "/storage/folders/missing/rename", { name: "x" }, 404],
      ["an array body", "POST", "/storage/backup/have", ["k"], 400],
      ["malformed escape in a path", "GET", "/storage/files/%E0%A4%A/download-url", undefined, 400],
      ["malformed escape in a rename path", "PATCH", "/storage/folders/%ZZ/rename", { name: "x" }, 400],
    ];
    for (const [what, method, path, body, status] of cases) {
      assert.equal((await api(svc, token, method, path, body)).status, status, what);
    }
    const noType = await fetch(`${svc.apiBase}/storage/folders`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name: "x" }),
    });
    assert.equal(noType.status, 415);
  });

  it("counts only a body's own members, so inherited names are unknown members too", async () => {
    const { token } = await svc.createAccount();
    for (const member of ["constructor", "toString", "hasOwnProperty", "__proto__"]) {
      // JSON.parse makes "__proto__" an own member, as the service's parser does.
      const body = JSON.parse(`{"name":"x",${JSON.stringify(member)}:"y"}`);
      const reply = await api(svc, token, "POST", "/storage/folders", body);
      assert.deepEqual([reply.status, reply.json.message], [400, `property ${member} should not exist`], member);
    }
  });

  it("takes the usage ping without authorization", async () => {
    const ping = { app: "drive", appVersion: "1.1.7", arch: "x86_64", installId: "i", os: "linux", osVersion: "6" };
    assert.equal((await api(svc, null, "POST", "/public/telemetry/ping", ping)).status, 204);
    assert.equal((await api(svc, null, "POST", "/public/telemetry/ping", { app: "drive" })).status, 400);
  });

  it("answers CORS preflights for lumen://app only", async () => {
    const preflight = (origin: string) =>
      fetch(`${svc.apiBase}/storage/browse`, {
        method: "OPTIONS",
        headers: { Origin: origin, "Access-Control-Request-Method": "GET", "Access-Control-Request-Headers": "authorization" },
      });
    const app = await preflight("lumen://app");
    assert.equal(app.status, 204);
    assert.equal(app.headers.get("access-control-allow-origin"), "lumen://app");
    assert.match(app.headers.get("access-control-allow-headers")!, /Authorization/);
    const other = await preflight("https://evil.example");
    assert.equal(other.headers.get("access-control-allow-origin"), null);
  });

  it("keeps the control API out of /api", async () => {
    assert.equal((await fetch(`${svc.apiBase}/__control/info`)).status, 404);
    const res = await fetch(`${svc.apiBase.replace(/\/api$/, "")}/api/__control/accounts`, { method: "POST" });
    assert.equal(res.status, 404);
  });
});
