// A scripted session against the stand-in: uploads of both kinds, replacement, downloads, the
// folder and item calls, and the change feed read in pages.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestAccount, type TestService } from "../src/testing.ts";
import { api, download, putObject, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

const BIG_SIZE = 20_000_000;
const PART = 8_388_608;

async function createMultipart(account: TestAccount, name: string) {
  const created = await api(svc, account.token, "POST", "/storage/multipart/create", {
    folderId: null,
    mimeType: "application/octet-stream",
    name,
    size: BIG_SIZE,
  });
  assert.equal(created.status, 201, created.text);
  return created.json as { key: string; uploadId: string; partSize: number; partCount: number };
}

async function sendPart(account: TestAccount, upload: { key: string; uploadId: string }, n: number, bytes: Buffer) {
  const signed = await api(svc, account.token, "POST", "/storage/multipart/sign", {
    key: upload.key,
    partNumbers: [n],
    uploadId: upload.uploadId,
  });
  assert.equal(signed.status, 201, signed.text);
  assert.equal(signed.json.urls[0].partNumber, n);
  const put = await putObject(signed.json.urls[0].url, bytes.subarray((n - 1) * PART, n * PART));
  assert.equal(put.status, 200, put.text);
}

describe("transfers", () => {
  it("uploads small and multipart files, replaces one and downloads both byte for byte", async () => {
    const account = await svc.createAccount();
    const small = crypto.randomBytes(1000);
    const smallFile = await uploadSmall(svc, account.token, "small.txt", small);
    assert.equal(smallFile.size, 1000);

    const big = crypto.randomBytes(BIG_SIZE);
    const upload = await createMultipart(account, "big.bin");
    assert.equal(upload.partSize, PART);
    assert.equal(upload.partCount, 3);
    await sendPart(account, upload, 1, big);

    // An interrupted upload of the same file is handed out again, with the parts it holds.
    const resumed = await createMultipart(account, "big.bin");
    assert.deepEqual([resumed.key, resumed.uploadId], [upload.key, upload.uploadId]);
    const status = await api(svc, account.token, "POST", "/storage/multipart/status", {
      key: upload.key,
      uploadId: upload.uploadId,
    });
    assert.deepEqual(status.json, { parts: [1] });

    await sendPart(account, upload, 2, big);
    await sendPart(account, upload, 3, big);
    const completed = await api(svc, account.token, "POST", "/storage/multipart/complete", {
      folderId: null,
      key: upload.key,
      name: "big.bin",
      uploadId: upload.uploadId,
    });
    assert.equal(completed.status, 201, completed.text);
    assert.equal(completed.json.size, BIG_SIZE);

    const replacement = crypto.randomBytes(777);
    const granted = await api(svc, account.token, "POST", `/storage/files/${smallFile.id}/replace-url`, {
      mimeType: "text/plain",
      size: replacement.length,
    });
    assert.equal(granted.status, 201, granted.text);
    assert.equal((await putObject(granted.json.url, replacement)).status, 200);
    const replaced = await api(svc, account.token, "POST", `/storage/files/${smallFile.id}/replace-confirm`, {
      key: granted.json.key,
    });
    assert.equal(replaced.status, 200, replaced.text);

    assert.ok((await download(svc, account.token, smallFile.id)).equals(replacement));
    assert.ok((await download(svc, account.token, completed.json.id)).equals(big));
  });

  it("refuses to complete with a missing part or parts that do not add up to the size", async () => {
    const account = await svc.createAccount();
    const big = crypto.randomBytes(BIG_SIZE);
    const upload = await createMultipart(account, "gaps.bin");
    await sendPart(account, upload, 1, big);
    await sendPart(account, upload, 3, big);
    const body = { folderId: null, key: upload.key, name: "gaps.bin", uploadId: upload.uploadId };
    const missing = await api(svc, account.token, "POST", "/storage/multipart/complete", body);
    assert.deepEqual([missing.status, missing.json.message], [400, "Part 2 is missing"]);

    await sendPart(account, upload, 2, big.subarray(0, PART + 10));
    const short = await api(svc, account.token, "POST", "/storage/multipart/complete", body);
    assert.equal(short.status, 400);
    assert.match(short.json.message, /declared/);
  });

  it("confirms only an object that arrived whole", async () => {
    const account = await svc.createAccount();
    const granted = await api(svc, account.token, "POST", "/storage/upload-url", {
      folderId: null, mimeType: "text/plain", name: "a.txt", size: 10,
    });
    const confirm = { folderId: null, key: granted.json.key, name: "a.txt" };
    const early = await api(svc, account.token, "POST", "/storage/confirm", confirm);
    assert.equal(early.status, 400);
    await putObject(granted.json.url, Buffer.from("12345"));
    const wrongSize = await api(svc, account.token, "POST", "/storage/confirm", confirm);
    assert.equal(wrongSize.status, 400);
    const other = await svc.createAccount();
    const foreign = await api(svc, other.token, "POST", "/storage/confirm", confirm);
    assert.equal(foreign.status, 404);
  });
});

describe("folders and items", () => {
  it("creates, browses, renames, moves and deletes", async () => {
    const { token } = await svc.createAccount();
    const docs = (await api(svc, token, "POST", "/storage/folders", { name: "Docs", parentId: null })).json;
    const inner = await api(svc, token, "POST", "/storage/folders", { name: "Inner", parentId: docs.id });
    assert.equal(inner.status, 201);
    assert.deepEqual(Object.keys(inner.json).filter((k) => k === "id" || k === "name").sort(), ["id", "name"]);
    const file = await uploadSmall(svc, token, "note.txt", Buffer.from("hello"), docs.id);

    const listing = await api(svc, token, "GET", `/storage/browse?folderId=${docs.id}`);
    assert.deepEqual(listing.json.folders.map((f: any) => f.name), ["Inner"]);
    assert.deepEqual(listing.json.files.map((f: any) => f.name), ["note.txt"]);

    assert.equal((await api(svc, token, "PATCH", `/storage/files/${file.id}/rename`, { name: "n.txt" })).status, 200);
    assert.equal((await api(svc, token, "PATCH", `/storage/files/${file.id}/move`, { folderId: null })).status, 200);
    const root = await api(svc, token, "GET", "/storage/browse");
    assert.deepEqual(root.json.files.map((f: any) => f.name), ["n.txt"]);

    const intoOwnChild = await api(svc, token, "PATCH", `/storage/folders/${docs.id}/move`, { parentId: inner.json.id });
    assert.equal(intoOwnChild.status, 400);
    // A file's destination is folderId; a folder's parentId member on a file is refused.
    const wrongMember = await api(svc, token, "PATCH", `/storage/files/${file.id}/move`, { parentId: null });
    assert.deepEqual([wrongMember.status, wrongMember.json.message], [400, "property parentId should not exist"]);

    assert.equal((await api(svc, token, "DELETE", `/storage/folders/${docs.id}`)).status, 200);
    assert.equal((await api(svc, token, "GET", `/storage/browse?folderId=${inner.json.id}`)).status, 404);
    assert.equal((await api(svc, token, "DELETE", `/storage/files/${file.id}`)).status, 200);
    assert.equal((await api(svc, token, "DELETE", `/storage/files/${file.id}`)).status, 404);
  });

  it("serves a folder and a selection of files as zip archives", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Zip me" })).json;
    const a = await uploadSmall(svc, token, "a.txt", Buffer.from("alpha"), folder.id);
    const b = await uploadSmall(svc, token, "a.txt", Buffer.from("beta"), null);
    const res = await fetch(`${svc.apiBase}/storage/folders/${folder.id}/download`, {
      headers: { Authorization: `Bearer ${token}` },
    });
    const zip = Buffer.from(await res.arrayBuffer());
    assert.equal(res.status, 200);
    assert.equal(zip.readUInt32LE(0), 0x04034b50);
    assert.ok(zip.includes("alpha"));
    const both = await fetch(`${svc.apiBase}/storage/files/download-zip`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ ids: [a.id, b.id] }),
    });
    const pair = Buffer.from(await both.arrayBuffer());
    assert.ok(pair.includes("a (2).txt") && pair.includes("beta"));
  });
});

describe("change feed", () => {
  it("pages through every change with cursors, limit and hasMore", async () => {
    const { token } = await svc.createAccount();
    const ids: string[] = [];
    for (const name of ["one", "two", "three", "four", "five"]) {
      ids.push((await api(svc, token, "POST", "/storage/folders", { name, parentId: null })).json.id);
    }
    await api(svc, token, "PATCH", `/storage/folders/${ids[0]}/rename`, { name: "uno" });
    await api(svc, token, "DELETE", `/storage/folders/${ids[1]}`);

    const seen: any[] = [];
    let cursor: string | undefined;
    let pages = 0;
    for (let more = true; more; pages++) {
      const query = new URLSearchParams({ limit: "2", ...(cursor === undefined ? {} : { since: cursor }) });
      const page = await api(svc, token, "GET", `/storage/changes?${query}`);
      assert.equal(page.status, 200, page.text);
      assert.ok(page.json.changes.length <= 2);
      seen.push(...page.json.changes);
      cursor = page.json.nextCursor;
      more = page.json.hasMore;
    }
    assert.equal(pages, 3);
    // One entry per item, latest change last: renamed "uno" after the others, then the delete.
    assert.deepEqual(seen.map((c) => `${c.op}:${c.name}`), ["upsert:three", "upsert:four", "upsert:five", "upsert:uno", "delete:two"]);
    const later = await api(svc, token, "GET", `/storage/changes?${new URLSearchParams({ since: cursor! })}`);
    assert.deepEqual([later.json.changes, later.json.hasMore], [[], false]);
    // The cursor holds + and /, so one put into the query without encoding is refused.
    assert.ok(cursor!.includes("+"));
    const raw = await api(svc, token, "GET", `/storage/changes?since=${cursor}`);
    assert.equal(raw.status, 400);
  });
});

describe("deduplication", () => {
  it("answers which hashes the account holds", async () => {
    const { token } = await svc.createAccount();
    const file = await uploadSmall(svc, token, "dup.bin", Buffer.from("same"));
    const hash = "ab".repeat(32);
    assert.deepEqual((await api(svc, token, "POST", "/storage/backup/have", { keys: [hash] })).json, { have: [] });
    assert.equal((await api(svc, token, "POST", `/storage/files/${file.id}/dedup-key`, { key: hash })).status, 201);
    assert.deepEqual((await api(svc, token, "POST", "/storage/backup/have", { keys: [hash] })).json, { have: [hash] });
    const other = await svc.createAccount();
    assert.deepEqual((await api(svc, other.token, "POST", "/storage/backup/have", { keys: [hash] })).json, { have: [] });
    const notHex = await api(svc, token, "POST", `/storage/files/${file.id}/dedup-key`, { key: "XYZ" });
    assert.equal(notHex.status, 400);
  });
});
