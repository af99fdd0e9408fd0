// Copies, archives, versions, Memories settings and thumbnails, as the file screens use them.
import assert from "node:assert/strict";
import zlib from "node:zlib";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { readZip } from "../src/unzip.ts";
import { buildZip } from "../src/zip.ts";
import { api, download, getObject, putObject, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

const names = (list: { name: string }[]) => list.map((i) => i.name).sort();

async function replace(token: string, fileId: string, bytes: Buffer): Promise<void> {
  const granted = await api(svc, token, "POST", `/storage/files/${fileId}/replace-url`, { mimeType: "text/plain", size: bytes.length });
  assert.equal((await putObject(granted.json.url, bytes)).status, 200);
  assert.equal((await api(svc, token, "POST", `/storage/files/${fileId}/replace-confirm`, { key: granted.json.key })).status, 200);
}

/** A zip with one deflated entry, as common tools write them. */
function deflatedZip(name: string, data: Buffer): Buffer {
  const stored = buildZip([{ name, data }]);
  const packed = zlib.deflateRawSync(data);
  const local = Buffer.from(stored.subarray(0, 30 + name.length));
  local.writeUInt16LE(8, 8);
  local.writeUInt32LE(packed.length, 18);
  const central = Buffer.from(stored.subarray(30 + name.length + data.length, stored.length - 22));
  central.writeUInt16LE(8, 10);
  central.writeUInt32LE(packed.length, 20);
  const end = Buffer.from(stored.subarray(stored.length - 22));
  end.writeUInt32LE(local.length + packed.length, 16);
  return Buffer.concat([local, packed, central, end]);
}

describe("copies and archives", () => {
  it("a copy holds the same bytes under a free name beside the original", async () => {
    const { token } = await svc.createAccount();
    const file = await uploadSmall(svc, token, "a.txt", Buffer.from("hello"));
    const first = await api(svc, token, "POST", `/storage/files/${file.id}/copy`, {});
    const second = await api(svc, token, "POST", `/storage/files/${file.id}/copy`, {});
    assert.deepEqual([first.status, first.json.name, second.json.name], [201, "a (copy).txt", "a (copy 2).txt"]);
    assert.equal((await download(svc, token, first.json.id)).toString(), "hello");
    assert.equal((await api(svc, token, "POST", `/storage/files/${file.id}/copy`, { extra: 1 })).status, 400);
  });

  it("compress makes a real zip, and extract unpacks one into a folder of its name", async () => {
    const { token } = await svc.createAccount();
    const target = (await api(svc, token, "POST", "/storage/folders", { name: "Out" })).json;
    const a = await uploadSmall(svc, token, "a.txt", Buffer.from("alpha"));
    const b = await uploadSmall(svc, token, "b.txt", Buffer.from("beta"));
    const zipped = await api(svc, token, "POST", "/storage/compress", { ids: [a.id, b.id], name: "bundle", folderId: target.id });
    assert.equal(zipped.status, 201, zipped.text);
    assert.equal(zipped.json.name, "bundle.zip");
    const entries = readZip(await download(svc, token, zipped.json.id));
    assert.deepEqual(entries.map((e) => [e.name, e.data.toString()]), [["a.txt", "alpha"], ["b.txt", "beta"]]);

    const extracted = await api(svc, token, "POST", `/storage/files/${zipped.json.id}/extract`, {});
    assert.deepEqual([extracted.status, extracted.json.count], [200, 2]);
    const root = (await api(svc, token, "GET", "/storage/browse")).json;
    const folder = root.folders.find((f: { name: string }) => f.name === "bundle");
    const inside = (await api(svc, token, "GET", `/storage/browse?folderId=${folder.id}`)).json;
    assert.deepEqual(names(inside.files), ["a.txt", "b.txt"]);
  });

  it("compress refuses a name that is no name before its .zip, and one too long with it", async () => {
    const { token } = await svc.createAccount();
    const a = await uploadSmall(svc, token, "a.txt", Buffer.from("alpha"));
    for (const name of ["", ".", "..", "a/b", "x".repeat(252)]) {
      const reply = await api(svc, token, "POST", "/storage/compress", { ids: [a.id], name });
      assert.equal(reply.status, 400, `${JSON.stringify(name)}: ${reply.text}`);
    }
    assert.deepEqual(names((await api(svc, token, "GET", "/storage/browse")).json.files), ["a.txt"]);
    const longest = await api(svc, token, "POST", "/storage/compress", { ids: [a.id], name: "x".repeat(251) });
    assert.equal(longest.status, 201, longest.text);
  });

  it("extract reads deflated entries and nested paths, and refuses what is no archive or holds a bad name", async () => {
    const { token } = await svc.createAccount();
    const deflated = await uploadSmall(svc, token, "d.zip", deflatedZip("docs/readme.md", Buffer.from("# hi ".repeat(50))));
    const reply = await api(svc, token, "POST", `/storage/files/${deflated.id}/extract`, { folderId: null });
    assert.equal(reply.json.count, 1);
    const docs = (await api(svc, token, "GET", `/storage/browse?folderId=${reply.json.folderId}`)).json.folders[0];
    const inner = (await api(svc, token, "GET", `/storage/browse?folderId=${docs.id}`)).json.files[0];
    assert.equal((await download(svc, token, inner.id)).toString(), "# hi ".repeat(50));

    const text = await uploadSmall(svc, token, "n.zip", Buffer.from("not a zip"));
    assert.equal((await api(svc, token, "POST", `/storage/files/${text.id}/extract`, {})).status, 400);
    const evil = await uploadSmall(svc, token, "e.zip", buildZip([{ name: "../escape.txt", data: Buffer.from("x") }]));
    assert.equal((await api(svc, token, "POST", `/storage/files/${evil.id}/extract`, {})).status, 400);
  });
});

describe("versions", () => {
  it("a replace keeps the earlier content; restore swaps it back and keeps the replaced one", async () => {
    const { token } = await svc.createAccount();
    const file = await uploadSmall(svc, token, "v.txt", Buffer.from("one"));
    await replace(token, file.id, Buffer.from("two!"));
    const listed = (await api(svc, token, "GET", `/storage/files/${file.id}/versions`)).json;
    assert.equal(listed.retentionDays, 30);
    assert.equal(listed.current.size, 4);
    assert.deepEqual(listed.versions.map((v: { size: number; name: string }) => [v.size, v.name]), [[3, "v.txt"]]);
    const vid = listed.versions[0].id;

    const link = (await api(svc, token, "GET", `/storage/files/${file.id}/versions/${vid}/download-url`)).json.url;
    assert.equal((await getObject(link)).bytes.toString(), "one");

    assert.equal((await api(svc, token, "POST", `/storage/files/${file.id}/versions/${vid}/restore`)).status, 200);
    assert.equal((await download(svc, token, file.id)).toString(), "one");
    const after = (await api(svc, token, "GET", `/storage/files/${file.id}/versions`)).json.versions;
    assert.deepEqual(after.map((v: { size: number }) => v.size), [4]);

    assert.equal((await api(svc, token, "DELETE", `/storage/files/${file.id}/versions/${after[0].id}`)).status, 200);
    assert.deepEqual((await api(svc, token, "GET", `/storage/files/${file.id}/versions`)).json.versions, []);
    assert.equal((await api(svc, token, "POST", `/storage/files/${file.id}/versions/${vid}/restore`)).status, 404);
  });
});

describe("views' extras", () => {
  it("Memories settings keep the hidden folders; unknown keys and folders are refused", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Scans" })).json;
    assert.deepEqual((await api(svc, token, "GET", "/storage/memories/settings")).json, {
      notify: true, hideBefore: null, excludedFolderIds: [], excludedFolders: [],
    });
    const saved = await api(svc, token, "PUT", "/storage/memories/settings", { excludedFolderIds: [folder.id] });
    assert.deepEqual(saved.json.excludedFolders, [{ id: folder.id, name: "Scans" }]);
    assert.equal((await api(svc, token, "PUT", "/storage/memories/settings", { colour: "red" })).status, 400);
    assert.equal((await api(svc, token, "PUT", "/storage/memories/settings", { excludedFolderIds: ["nope"] })).status, 404);
  });

  it("shared lists answer empty, and pictures carry a thumbnail from the object store", async () => {
    const { token } = await svc.createAccount();
    assert.deepEqual((await api(svc, token, "GET", "/storage/shared")).json, { files: [] });
    assert.deepEqual((await api(svc, token, "GET", "/storage/shared-folders")).json, { folders: [] });
    assert.deepEqual((await api(svc, token, "GET", "/storage/shared-with-me")).json, []);

    const granted = await api(svc, token, "POST", "/storage/upload-url", { folderId: null, mimeType: "image/png", name: "p.png", size: 4 });
    await fetch(granted.json.url, { method: "PUT", body: Buffer.from([0x89, 0x50, 0x4e, 0x47]), headers: { "Content-Type": "image/png" } });
    await api(svc, token, "POST", "/storage/confirm", { folderId: null, key: granted.json.key, name: "p.png" });
    await uploadSmall(svc, token, "t.txt", Buffer.from("x"));
    const files = (await api(svc, token, "GET", "/storage/browse")).json.files;
    const thumb = files.find((f: { name: string }) => f.name === "p.png").thumbUrl;
    assert.equal(files.find((f: { name: string }) => f.name === "t.txt").thumbUrl, undefined);
    const got = await getObject(thumb);
    assert.deepEqual([got.status, got.headers.get("content-type")], [200, "image/png"]);
  });
});
