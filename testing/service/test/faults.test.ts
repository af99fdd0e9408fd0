// Every fault action once: what a failing network or service does to the request it hits.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestAccount, type TestService } from "../src/testing.ts";
import { api, uploadSmall } from "./helpers.ts";

let svc: TestService;
let account: TestAccount;
before(async () => {
  svc = await startTestService();
  account = await svc.createAccount();
});
after(async () => {
  await svc.stop();
});

/** Adds a rule that only this test's account can hit. */
function fault(rule: Record<string, unknown>): Promise<number> {
  return svc.addFault({ token: account.token, ...rule });
}

async function downloadUrl(fileId: string): Promise<string> {
  return (await api(svc, account.token, "GET", `/storage/files/${fileId}/download-url`)).json.url;
}

/** A raw GET that reports what arrived before the connection ended, framing included. */
function rawGet(url: string): Promise<{ status: number; headers: http.IncomingHttpHeaders; bytes: Buffer; complete: boolean }> {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      const chunks: Buffer[] = [];
      res.on("data", (c: Buffer) => chunks.push(c));
      const done = () =>
        resolve({ status: res.statusCode!, headers: res.headers, bytes: Buffer.concat(chunks), complete: res.complete });
      res.on("end", done);
      res.on("error", done);
      res.on("aborted", done);
    }).on("error", reject);
  });
}

describe("fault rules", () => {
  it("refuses a rule that could not be served, and keeps none of it", async () => {
    const unservable: [string, Record<string, unknown>][] = [
      ["status below 100", { status: 99 }],
      ["status above 599", { status: 600 }],
      ["fractional status", { status: 200.5 }],
      ["status as text", { status: "500" }],
      ["redirect status above 599", { redirect: { hops: 1, status: 1000 } }],
      ["CR LF in contentType", { status: 200, contentType: "text/plain\r\nX-Injected: 1" }],
      ["LF in contentType", { status: 200, contentType: "text/plain\nX" }],
      ["contentType not a string", { status: 200, contentType: 7 }],
    ];
    for (const [what, action] of unservable) {
      await assert.rejects(fault({ path: "/api/storage/browse", ...action }), /: 400 /, what);
    }
    assert.equal((await api(svc, account.token, "GET", "/storage/browse")).status, 200);
  });
});

describe("fault actions", () => {
  it("answers a status with a body, for the next N requests only", async () => {
    await fault({ path: "/api/storage/browse", method: "GET", status: 507, body: "Quota EXCEEDED", times: 2 });
    for (const expected of [507, 507, 200]) {
      const reply = await api(svc, account.token, "GET", "/storage/browse");
      assert.equal(reply.status, expected);
    }
    // The body of a request that a fault answered is still in the log.
    await fault({ path: "/api/storage/folders", status: 500 });
    assert.equal((await api(svc, account.token, "POST", "/storage/folders", { name: "x" })).status, 500);
    const entry = (await svc.log({ token: account.token })).at(-1);
    assert.deepEqual(entry!.json, { name: "x" });
  });

  it("lets the first requests pass when asked to skip some", async () => {
    await fault({ path: "/api/storage/browse", status: 500, skip: 1 });
    assert.equal((await api(svc, account.token, "GET", "/storage/browse")).status, 200);
    assert.equal((await api(svc, account.token, "GET", "/storage/browse")).status, 500);
  });

  it("gzips a body when asked", async () => {
    await fault({ path: "/api/storage/browse", status: 200, body: { folders: [] }, gzip: true });
    const res = await fetch(`${svc.apiBase}/storage/browse`, { headers: { Authorization: `Bearer ${account.token}` } });
    assert.equal(res.headers.get("content-encoding"), "gzip");
    assert.deepEqual(await res.json(), { folders: [] });
  });

  it("sends a raw body byte for byte", async () => {
    await fault({ path: "/api/storage/browse", status: 400, rawBody: Buffer.from([0xff, 0x41, 0x00]).toString("base64") });
    const res = await fetch(`${svc.apiBase}/storage/browse`, { headers: { Authorization: `Bearer ${account.token}` } });
    assert.deepEqual(Buffer.from(await res.arrayBuffer()), Buffer.from([0xff, 0x41, 0x00]));
  });

  it("drops the connection before any status", async () => {
    await fault({ path: "/api/storage/browse", drop: true });
    await assert.rejects(api(svc, account.token, "GET", "/storage/browse"));
    const [entry] = (await svc.log({ token: account.token })).filter((e) => e.fault !== null).slice(-1);
    assert.equal(entry!.status, null);
  });

  it("cuts an object download after N bytes and can send it chunked", async () => {
    const file = await uploadSmall(svc, account.token, "cut.bin", Buffer.alloc(5000, 7));
    await fault({ origin: "object", method: "GET", path: "/lumenhold/*", cutAfter: 1000 });
    const cut = await rawGet(await downloadUrl(file.id));
    assert.equal(cut.headers["content-length"], "5000");
    assert.equal(cut.bytes.length, 1000);
    assert.equal(cut.complete, false);

    await fault({ origin: "object", method: "GET", path: "/lumenhold/*", chunked: true });
    const chunked = await rawGet(await downloadUrl(file.id));
    assert.equal(chunked.headers["content-length"], undefined);
    assert.equal(chunked.headers["transfer-encoding"], "chunked");
    assert.equal(chunked.bytes.length, 5000);
  });

  it("serves a request as usual but sends its reply without a body", async () => {
    const made = await api(svc, account.token, "POST", "/storage/folders", { name: "Before" });
    await fault({ method: "PATCH", path: "/api/storage/folders/*/rename", emptyBody: true });
    const renamed = await api(svc, account.token, "PATCH", `/storage/folders/${made.json.id}/rename`, { name: "After" });
    assert.deepEqual([renamed.status, renamed.text], [200, ""]);
    const listing = (await api(svc, account.token, "GET", "/storage/browse")).json;
    assert.ok(listing.folders.some((f: { id: string; name: string }) => f.id === made.json.id && f.name === "After"));
  });

  it("delays a request", async () => {
    await fault({ path: "/api/storage/browse", delayMs: 300 });
    const start = Date.now();
    assert.equal((await api(svc, account.token, "GET", "/storage/browse")).status, 200);
    assert.ok(Date.now() - start >= 290);
  });

  it("redirects through a chain on the same origin back to the original URL", async () => {
    await svc.resetLog();
    await fault({ path: "/api/storage/browse", redirect: { hops: 2, to: "same", status: 307 } });
    assert.equal((await api(svc, account.token, "GET", "/storage/browse")).status, 200);
    const trail = (await svc.log()).map((e) => `${e.origin} ${e.status}`);
    assert.deepEqual(trail, ["api 307", "api 307", "api 307", "api 200"]);
  });

  it("redirects through the other origin, where the log shows what the client carried", async () => {
    const file = await uploadSmall(svc, account.token, "moved.bin", Buffer.from("moved"));
    await svc.resetLog();
    await fault({ origin: "object", method: "GET", path: "/lumenhold/*", redirect: { hops: 1, to: "other" } });
    const got = await fetch(await downloadUrl(file.id));
    assert.equal(await got.text(), "moved");
    const log = await svc.log();
    assert.deepEqual(log.map((e) => `${e.origin} ${e.status}`), ["api 200", "object 302", "api 302", "object 200"]);
  });

  it("overrides the part layout of a multipart create", async () => {
    await fault({ path: "/api/storage/multipart/create", partSize: 0, partCount: 2 });
    const created = await api(svc, account.token, "POST", "/storage/multipart/create", {
      folderId: null, mimeType: "application/octet-stream", name: "layout.bin", size: 20_000_000,
    });
    assert.deepEqual([created.json.partSize, created.json.partCount], [0, 2]);
  });

  it("makes the change feed repeat its cursor", async () => {
    await fault({ path: "/api/storage/changes", repeatCursor: true, times: 2 });
    const first = await api(svc, account.token, "GET", "/storage/changes?limit=1");
    const query = new URLSearchParams({ limit: "1", since: first.json.nextCursor });
    const second = await api(svc, account.token, "GET", `/storage/changes?${query}`);
    assert.equal(second.json.nextCursor, first.json.nextCursor);
    assert.equal(second.json.hasMore, true);
  });
});
