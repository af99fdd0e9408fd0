// Clean-up: the largest files, duplicate sets found by content, and reclaiming the extra copies.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService, type TestAccount } from "../src/testing.ts";
import { api, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

const proAccount = async () => (await svc.control("POST", "/accounts", { pro: true })) as TestAccount;

describe("largest files", () => {
  it("lists live files by size, largest first, up to the limit", async () => {
    const { token } = await svc.createAccount();
    await uploadSmall(svc, token, "small.txt", Buffer.alloc(10));
    await uploadSmall(svc, token, "big.bin", Buffer.alloc(300));
    const gone = await uploadSmall(svc, token, "huge.bin", Buffer.alloc(900));
    await uploadSmall(svc, token, "mid.bin", Buffer.alloc(100));
    await api(svc, token, "DELETE", `/storage/files/${gone.id}`);

    const reply = await api(svc, token, "GET", "/storage/biggest?limit=2");
    assert.deepEqual(reply.json.files.map((f: { name: string; size: number }) => [f.name, f.size]), [["big.bin", 300], ["mid.bin", 100]]);
    assert.equal((await api(svc, token, "GET", "/storage/biggest")).json.files.length, 3);
    assert.equal((await api(svc, token, "GET", "/storage/biggest?limit=0")).status, 400);
    assert.equal((await api(svc, token, "GET", "/storage/biggest?limit=x")).status, 400);
  });
});

describe("duplicates", () => {
  it("finds sets by content, not by name or size, and marks the oldest copy to keep", async () => {
    const { token } = await proAccount();
    const original = await uploadSmall(svc, token, "a.txt", Buffer.from("same bytes"));
    const copy = await uploadSmall(svc, token, "b-renamed.txt", Buffer.from("same bytes"));
    await uploadSmall(svc, token, "c.txt", Buffer.from("diff bytes"));
    await uploadSmall(svc, token, "empty1.txt", Buffer.alloc(0));
    await uploadSmall(svc, token, "empty2.txt", Buffer.alloc(0));

    const report = (await api(svc, token, "GET", "/storage/duplicates")).json;
    assert.deepEqual(report, {
      isPro: true,
      groups: [{ files: [{ id: original.id, name: "a.txt", keep: true }, { id: copy.id, name: "b-renamed.txt", keep: false }], size: 10, wasted: 10 }],
      totalWasted: 10,
      sets: 1,
    });
    const plain = await svc.createAccount();
    assert.deepEqual((await api(svc, plain.token, "GET", "/storage/duplicates")).json, { isPro: false, groups: [], totalWasted: 0, sets: 0 });
  });

  it("reclaim moves extra copies to the Trash, usage drops once it is emptied, and the kept copy can never go", async () => {
    const { token } = await proAccount();
    const keep = await uploadSmall(svc, token, "photo.jpg", Buffer.alloc(400, 7));
    const copies = [await uploadSmall(svc, token, "photo (1).jpg", Buffer.alloc(400, 7)), await uploadSmall(svc, token, "photo (2).jpg", Buffer.alloc(400, 7))];
    const lone = await uploadSmall(svc, token, "lone.txt", Buffer.alloc(5));
    assert.equal((await api(svc, token, "GET", "/storage/usage")).json.used, 1205);

    const refused = [
      [{ ids: [keep.id] }, 400],
      [{ ids: [copies[0].id, keep.id] }, 400],
      [{ ids: [lone.id] }, 400],
      [{ ids: ["no-such-id"] }, 404],
      [{ ids: "x" }, 400],
      [{ ids: [], extra: 1 }, 400],
    ] as const;
    for (const [body, status] of refused) {
      assert.equal((await api(svc, token, "POST", "/storage/duplicates/reclaim", body)).status, status, JSON.stringify(body));
    }
    assert.equal((await api(svc, token, "GET", "/storage/usage")).json.used, 1205, "a refused reclaim moves nothing");

    const done = await api(svc, token, "POST", "/storage/duplicates/reclaim", { ids: copies.map((c) => c.id) });
    assert.equal(done.status, 200);
    assert.deepEqual(done.json, { reclaimed: 2, freed: 800 });
    assert.equal((await api(svc, token, "GET", "/storage/usage")).json.used, 1205, "the Trash still counts");
    assert.deepEqual((await api(svc, token, "GET", "/storage/duplicates")).json.sets, 0);
    const trash = (await api(svc, token, "GET", "/storage/trash")).json.files.map((f: { name: string }) => f.name).sort();
    assert.deepEqual(trash, ["photo (1).jpg", "photo (2).jpg"]);
    assert.equal((await api(svc, token, "POST", "/storage/trash/empty")).status, 200);
    assert.equal((await api(svc, token, "GET", "/storage/usage")).json.used, 405);
  });

  it("reclaim is for accounts on the paid plan", async () => {
    const { token } = await svc.createAccount();
    await uploadSmall(svc, token, "a", Buffer.from("xy"));
    const b = await uploadSmall(svc, token, "b", Buffer.from("xy"));
    assert.equal((await api(svc, token, "POST", "/storage/duplicates/reclaim", { ids: [b.id] })).status, 403);
  });
});
