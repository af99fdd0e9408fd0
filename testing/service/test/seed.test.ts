// Files seeded through the control API: listed, downloadable and counted like uploaded ones.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { api } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

describe("seeded files", () => {
  it("land in the folder with their sizes, in the feed, and download as zero bytes", async () => {
    const { token } = await svc.createAccount({ quota: 10_000 });
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Many" })).json;
    const files = Array.from({ length: 50 }, (_, i) => ({ name: `f${i}.txt`, size: i }));
    const { ids } = (await svc.control("POST", "/files", { token, folderId: folder.id, files })) as { ids: string[] };
    assert.equal(ids.length, 50);

    const listed = (await api(svc, token, "GET", `/storage/browse?folderId=${folder.id}`)).json.files;
    assert.deepEqual(
      listed.map((f: { name: string; size: number; mimeType: string }) => [f.name, f.size, f.mimeType]).sort(),
      files.map((f) => [f.name, f.size, "text/plain"]).sort(),
    );
    assert.equal((await api(svc, token, "GET", "/storage/usage")).json.used, (49 * 50) / 2);
    const changed = (await api(svc, token, "GET", "/storage/changes?limit=100")).json;
    assert.ok(ids.every((id) => JSON.stringify(changed).includes(id)));
    const url = (await api(svc, token, "GET", `/storage/files/${ids[7]}/download-url`)).json.url;
    assert.deepEqual(Buffer.from(await (await fetch(url)).arrayBuffer()), Buffer.alloc(7));
  });

  it("refuses a bad name, an unknown folder (404), an unknown token, a malformed entry and the quota", async () => {
    const { token } = await svc.createAccount({ quota: 100 });
    const refused = async (body: Record<string, unknown>, what: string, status = 400) =>
      assert.rejects(
        svc.control("POST", "/files", { token, folderId: null, files: [{ name: "a", size: 1 }], ...body }),
        new RegExp(`: ${status} `),
        what,
      );
    await refused({ files: [{ name: "a/b", size: 1 }] }, "slash in name");
    await refused({ folderId: "no-such-folder" }, "unknown folder", 404);
    await refused({ token: "nobody" }, "unknown token");
    await refused({ files: [{ name: "a", size: -1 }] }, "negative size");
    await refused({ files: [{ name: "a", size: 1, extra: true }] }, "extra member");
    await refused({ files: [{ name: "a", size: 101 }] }, "over quota");
    await refused({ extra: 1 }, "unknown member");
    const tooMany = Array.from({ length: 100_001 }, (_, i) => ({ name: `f${i}`, size: 0 }));
    await refused({ files: tooMany }, "more files than a call seeds");
    assert.deepEqual((await api(svc, token, "GET", "/storage/browse")).json.files, []);
  });
});
