// The stand-in at the sizes benchmarks fill it to: what a request costs must not grow with what it
// holds, and the running figures that make that so must stay what a full recount gives.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { differencesFromRecount, feedPage } from "../src/account_index.ts";
import { changeRecord, encodeCursor } from "../src/routes/changes.ts";
import { flushState } from "../src/service.ts";
import { startService, type RunningService } from "../src/start.ts";
import type { Item, State } from "../src/state.ts";
import { TestService, type TestAccount } from "../src/testing.ts";
import { api, putObject, uploadSmall } from "./helpers.ts";

async function standIn(dataDir: string | null = null): Promise<{ running: RunningService; svc: TestService }> {
  const running = await startService({ dataDir });
  return { running, svc: new TestService(running.apiBase, running.objectOrigin, running.controlBase, running) };
}

/** The feed as it was first written: every item (or change) of the account filtered and sorted. */
function recountedFeed(state: State, accountId: string, after: number, limit: number, everyChange: boolean) {
  const source = everyChange ? state.history : Object.values(state.items);
  const pending = source.filter((i) => i.accountId === accountId && i.seq > after).sort((a, b) => a.seq - b.seq);
  return { changes: pending.slice(0, limit), more: pending.length > limit };
}

function recountedUsage(state: State, accountId: string): number {
  return Object.values(state.items)
    .filter((i) => i.accountId === accountId && i.type === "file" && !i.purged)
    .reduce((sum, i) => sum + i.size, 0);
}

describe("running usage and feed order", () => {
  let running: RunningService;
  let svc: TestService;
  before(async () => {
    ({ running, svc } = await standIn());
  });
  after(async () => {
    await svc.stop();
  });

  const post = async (token: string, path: string, body: unknown = {}, status = 200) => {
    const res = await api(svc, token, "POST", path, body);
    assert.equal(res.status, status, `${path}: ${res.text}`);
    return res.json;
  };
  const remove = async (token: string, path: string) => assert.equal((await api(svc, token, "DELETE", path)).status, 200, path);
  const replace = async (token: string, fileId: string, bytes: Buffer) => {
    const granted = await post(token, `/storage/files/${fileId}/replace-url`, { mimeType: "text/plain", size: bytes.length }, 201);
    assert.equal((await putObject(granted.url, bytes)).status, 200);
    await post(token, `/storage/files/${fileId}/replace-confirm`, { key: granted.key });
  };

  it("match a full recount after adds, replaces, versions, copies, trash, purges and an erased account", async () => {
    const state = running.svc.state;
    const a = (await svc.control("POST", "/accounts", { pro: true, quota: 10_000_000 })) as TestAccount;
    const b = await svc.createAccount();
    const t = a.token;
    // The running figures start from the state at their first use; what follows must keep them.
    assert.equal((await api(svc, t, "GET", "/storage/usage")).json.used, 0);

    const top = await post(t, "/storage/folders", { name: "top", parentId: null }, 201);
    const inner = await post(t, "/storage/folders", { name: "inner", parentId: top.id }, 201);
    const loose = await uploadSmall(svc, t, "loose.txt", Buffer.alloc(5, 1));
    const kept = await uploadSmall(svc, t, "kept.txt", Buffer.alloc(7, 2), top.id);
    const deep = await uploadSmall(svc, t, "deep.txt", Buffer.alloc(11, 3), inner.id);
    await uploadSmall(svc, b.token, "theirs.txt", Buffer.alloc(13, 4));
    await svc.control("POST", "/files", { token: t, folderId: inner.id, files: [{ name: "s1", size: 1 }, { name: "s2", size: 2 }, { name: "s0", size: 0 }] });
    await svc.control("POST", "/files", { token: b.token, folderId: null, files: [{ name: "b1", size: 17 }] });

    await replace(t, loose.id, Buffer.alloc(20, 5));
    const version = (await api(svc, t, "GET", `/storage/files/${loose.id}/versions`)).json.versions[0];
    await post(t, `/storage/files/${loose.id}/versions/${version.id}/restore`);
    const copy = await post(t, `/storage/files/${kept.id}/copy`, {}, 201);
    const zip = await post(t, "/storage/compress", { ids: [loose.id, kept.id], name: "both", folderId: null }, 201);
    await post(t, `/storage/files/${zip.id}/extract`, { folderId: top.id });
    const twin = await uploadSmall(svc, t, "twin.txt", Buffer.alloc(7, 2));
    await post(t, "/storage/duplicates/reclaim", { ids: [twin.id] });

    await remove(t, `/storage/files/${copy.id}`);
    await remove(t, `/storage/files/${copy.id}/permanent`);
    await remove(t, `/storage/folders/${top.id}`);
    await post(t, `/storage/folders/${inner.id}/restore`);
    await remove(t, `/storage/files/${loose.id}`);
    await post(t, "/storage/trash/empty");
    await remove(t, `/storage/files/${deep.id}`);
    // Enough changes of one file that the feed drops the places it left behind.
    for (let n = 0; n < 1100; n++) {
      assert.equal((await api(svc, t, "PATCH", `/storage/files/${zip.id}/rename`, { name: `both ${n}.zip` })).status, 200);
    }
    await post(b.token, "/profile/delete-account", { password: b.password }, 201);

    assert.deepEqual(differencesFromRecount(state), []);
    assert.equal((await api(svc, t, "GET", "/storage/usage")).json.used, recountedUsage(state, a.id));
    assert.equal((await api(svc, t, "GET", "/storage/breakdown")).json.used, recountedUsage(state, a.id));
    assert.ok(recountedUsage(state, a.id) > 0);
    const trash = (await api(svc, t, "GET", "/storage/trash")).json;
    assert.deepEqual([trash.files, trash.folders].map((list) => list.map((i: { name: string }) => i.name)), [["deep.txt"], []]);

    // Every position a cursor can hold, other accounts' positions and positions past the end too.
    for (const everyChange of [false, true]) {
      for (let at = 0; at <= state.seq + 1; at++) {
        for (const limit of [1, 3, 1000]) {
          const got = feedPage(state, a.id, at, limit, everyChange);
          const want = recountedFeed(state, a.id, at, limit, everyChange);
          assert.deepEqual([got.changes.map(changeRecord), got.more], [want.changes.map(changeRecord), want.more], `after ${at}, limit ${limit}`);
        }
      }
      assert.deepEqual(feedPage(state, b.id, 0, 10, everyChange), { changes: [], more: false }, "the erased account's feed");
    }
  });

  it("serve the same pages, cursors and hasMore through the API in both feed modes", async () => {
    const state = running.svc.state;
    const { id, token } = await svc.createAccount();
    const ids = ((await svc.control("POST", "/files", { token, folderId: null, files: ["a", "b", "c", "d", "e"].map((name) => ({ name, size: 1 })) })) as { ids: string[] }).ids;
    await api(svc, token, "PATCH", `/storage/files/${ids[1]}/rename`, { name: "b2" });
    await api(svc, token, "DELETE", `/storage/files/${ids[3]}`);
    for (const everyChange of [false, true]) {
      if (everyChange) await svc.addFault({ path: "/api/storage/changes", feedHistory: true, times: 100, token });
      const pages: unknown[] = [];
      const expected: unknown[] = [];
      let since = 0;
      for (let more = true; more; ) {
        const want = recountedFeed(state, id, since, 2, everyChange);
        const query = since === 0 ? "limit=2" : `limit=2&since=${encodeURIComponent(encodeCursor(since))}`;
        const got = (await api(svc, token, "GET", `/storage/changes?${query}`)).json;
        if (want.changes.length > 0) since = want.changes[want.changes.length - 1]!.seq;
        expected.push({ changes: want.changes.map(changeRecord), nextCursor: encodeCursor(since), hasMore: want.more });
        pages.push(got);
        more = want.more;
      }
      assert.deepEqual(pages, expected);
      assert.equal(pages.length, everyChange ? 4 : 3);
    }
  });
});

/** The least of the timings: what the work costs when nothing else gets in its way. */
function best(times: number[]): number {
  return Math.min(...times);
}

/**
 * With the state kept on disk, an upload counts as done once its change is saved: the timed work
 * includes writing what the uploads changed, which must not grow with what the account holds.
 */
for (const onDisk of [false, true]) {
  describe(`cost at scale, state kept ${onDisk ? "on disk" : "in memory"}`, () => {
    const sizes = [1_000, 100_000];
    const sides: { size: number; svc: TestService; running: RunningService; dataDir: string | null; token: string; cursor: string; upload: number[]; page: number[] }[] = [];

    before(async () => {
      for (const size of sizes) {
        const dataDir = onDisk ? fs.mkdtempSync(path.join(os.tmpdir(), "lumen-scale-")) : null;
        const { running, svc } = await standIn(dataDir);
        const { token } = await svc.createAccount({ quota: 1e12 });
        const files = Array.from({ length: size }, (_, i) => ({ name: `f${i}.bin`, size: 0 }));
        const { ids } = (await svc.control("POST", "/files", { token, folderId: null, files })) as { ids: string[] };
        assert.equal(ids.length, size);
        await flushState(running.svc);
        // A page from inside the feed, so that neither side reads from its start or near its end.
        const cursor = encodeCursor(running.svc.state.items[ids[size / 4]!]!.seq);
        sides.push({ size, svc, running, dataDir, token, cursor, upload: [], page: [] });
      }
    });
    after(async () => {
      for (const side of sides) {
        await side.svc.stop();
        if (side.dataDir) fs.rmSync(side.dataDir, { recursive: true, force: true });
      }
    });

    it("an upload and a change-feed page cost about the same at 100,000 items as at 1,000", { timeout: 120_000 }, async (t) => {
      const BATCH = 10;
      const ROUNDS = 7;
      let n = 0;
      for (let round = 0; round < ROUNDS; round++) {
        // Taking turns, so that a busy moment of the machine does not land on one side only.
        for (const side of round % 2 === 0 ? sides : [...sides].reverse()) {
          let start = performance.now();
          for (let i = 0; i < BATCH; i++) await uploadSmall(side.svc, side.token, `up${n++}.bin`, Buffer.alloc(10));
          await flushState(side.running.svc);
          side.upload.push((performance.now() - start) / BATCH);
          start = performance.now();
          for (let i = 0; i < BATCH; i++) {
            const page = await api(side.svc, side.token, "GET", `/storage/changes?limit=500&since=${encodeURIComponent(side.cursor)}`);
            assert.equal(page.json.changes.length, 500);
          }
          side.page.push((performance.now() - start) / BATCH);
        }
      }
      const [small, large] = sides as [(typeof sides)[0], (typeof sides)[0]];
      const uploadRatio = best(large.upload) / best(small.upload);
      const pageRatio = best(large.page) / best(small.page);
      const shown = (side: typeof small) => `${side.size} items: upload ${best(side.upload).toFixed(2)} ms, page ${best(side.page).toFixed(2)} ms`;
      t.diagnostic(`${shown(small)}; ${shown(large)}; ratios upload ${uploadRatio.toFixed(2)}, page ${pageRatio.toFixed(2)}`);
      assert.ok(uploadRatio < 3, `upload cost ratio ${uploadRatio.toFixed(2)}`);
      assert.ok(pageRatio < 3, `change-feed page cost ratio ${pageRatio.toFixed(2)}`);
    });
  });
}
