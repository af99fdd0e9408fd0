// With --data the state outlives the process: changes are saved together, off the requests that
// make them, a clean stop writes whatever is still unsaved, and a crash in the middle of a write
// leaves a folder that loads.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { flushState } from "../src/service.ts";
import { startService, type RunningService } from "../src/start.ts";
import { journalFile, loadState } from "../src/state_files.ts";
import type { State } from "../src/state.ts";
import { TestService } from "../src/testing.ts";
import { api, putObject, uploadSmall } from "./helpers.ts";

async function createAccount(running: RunningService): Promise<{ id: string; token: string }> {
  const res = await fetch(`${running.controlBase}/accounts`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: "{}",
  });
  assert.equal(res.status, 201);
  return (await res.json()) as { id: string; token: string };
}

async function createFolders(running: RunningService, token: string, names: string[]): Promise<void> {
  for (const name of names) {
    const res = await fetch(`${running.apiBase}/storage/folders`, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name, parentId: null }),
    });
    assert.ok(res.status < 300, `${res.status}`);
  }
}

/** The state as saving and loading it gives it back. */
function asSaved(state: State): State {
  return JSON.parse(JSON.stringify(state)) as State;
}

function folderNames(dataDir: string): string[] {
  return Object.values(loadState(dataDir).items)
    .filter((item) => item.type === "folder")
    .map((item) => item.name)
    .sort();
}

describe("state kept in a data folder", () => {
  it("shares one write among changes made close together and loses none at a clean stop", async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "lumen-data-"));
    const running: RunningService[] = [];
    try {
      const first = await startService({ dataDir });
      running.push(first);
      const account = await createAccount(first);
      const names = Array.from({ length: 100 }, (_, i) => `folder ${String(i).padStart(3, "0")}`);
      await createFolders(first, account.token, names);
      assert.ok(first.svc.saving.writes <= 10, `${first.svc.saving.writes} writes for 101 changes`);
      await first.stop();
      assert.deepEqual(folderNames(dataDir), names);

      const second = await startService({ dataDir });
      running.push(second);
      await createFolders(second, account.token, ["one more"]);
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(folderNames(dataDir).length, 101, "saved without a stop");
    } finally {
      for (const service of running) await service.stop();
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });

  it("holds after each kind of change what the service holds, from the journal and from a folded state.json", async () => {
    for (const foldAtBytes of [Infinity, 0]) {
      const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "lumen-data-"));
      const running = await startService({ dataDir });
      try {
        running.svc.saving.foldAtBytes = foldAtBytes;
        const svc = new TestService(running.apiBase, running.objectOrigin, running.controlBase, null);
        const owner = await svc.createAccount();
        const other = await svc.createAccount();
        const t = owner.token;
        const call = async (method: string, url: string, body?: unknown, token = t) => {
          const res = await api(svc, token, method, url, body);
          assert.ok(res.status < 300, `${method} ${url}: ${res.status} ${res.text}`);
          return res.json;
        };
        // Each step leaves something unfinished for a later one, so that every change is saved on
        // its own: a record made and removed between two saves would show nothing.
        const ids: Record<string, string> = {};
        const kept: Record<string, { key: string; url: string; uploadId?: string }> = {};
        const grantReplace = async (name: string, fileId: string, token = t) => {
          kept[name] = await call("POST", `/storage/files/${fileId}/replace-url`, { mimeType: "text/plain", size: 3 }, token);
          assert.equal((await putObject(kept[name]!.url, Buffer.from("two"))).status, 200);
        };
        const startMultipart = async (name: string, token = t) => {
          const made = await call("POST", "/storage/multipart/create", { folderId: null, mimeType: "text/plain", name, size: 5 }, token);
          const [part] = (await call("POST", "/storage/multipart/sign", { key: made.key, uploadId: made.uploadId, partNumbers: [1] }, token)).urls;
          assert.equal((await putObject(part.url, Buffer.from("parts"))).status, 200);
          kept[name] = made;
        };
        const steps: [string, () => Promise<unknown>][] = [
          ["folder", async () => (ids.folder = (await call("POST", "/storage/folders", { name: "f", parentId: null })).id)],
          ["upload granted", async () => (kept.upload = await call("POST", "/storage/upload-url", { folderId: ids.folder, mimeType: "text/plain", name: "a.txt", size: 3 }))],
          ["upload sent", async () => assert.equal((await putObject(kept.upload!.url, Buffer.from("one"))).status, 200)],
          ["upload confirmed", async () => (ids.file = (await call("POST", "/storage/confirm", { folderId: ids.folder, key: kept.upload!.key, name: "a.txt" })).id)],
          ["seeded files", () => svc.control("POST", "/files", { token: t, folderId: null, files: [{ name: "p.jpg", size: 4, capturedAt: "2020-01-02T03:04:05Z" }] })],
          ["replace granted", () => grantReplace("replace", ids.file!)],
          ["replace confirmed", () => call("POST", `/storage/files/${ids.file}/replace-confirm`, { key: kept.replace!.key })],
          ["version restored", async () => {
            const [version] = (await call("GET", `/storage/files/${ids.file}/versions`)).versions;
            await call("POST", `/storage/files/${ids.file}/versions/${version.id}/restore`);
          }],
          ["version removed", async () => {
            const [version] = (await call("GET", `/storage/files/${ids.file}/versions`)).versions;
            await call("DELETE", `/storage/files/${ids.file}/versions/${version.id}`);
          }],
          ["rename", () => call("PATCH", `/storage/files/${ids.file}/rename`, { name: "b.txt" })],
          ["star", () => call("PATCH", `/storage/files/${ids.file}/star`, { starred: true })],
          ["dedup key", () => call("POST", `/storage/files/${ids.file}/dedup-key`, { key: "a".repeat(64) })],
          ["share", () => call("POST", `/storage/files/${ids.file}/share`, { expiresInDays: 1 })],
          ["unshare", () => call("DELETE", `/storage/files/${ids.file}/share`)],
          ["copy and archive", async () => {
            await call("POST", `/storage/files/${ids.file}/copy`, {});
            await call("POST", "/storage/compress", { ids: [ids.file], name: "z", folderId: null });
          }],
          ["multipart started", () => startMultipart("m.txt")],
          ["multipart completed", () => call("POST", "/storage/multipart/complete", { key: kept["m.txt"]!.key, uploadId: kept["m.txt"]!.uploadId, name: "m.txt", folderId: null })],
          ["trash and restore", async () => {
            await call("DELETE", `/storage/folders/${ids.folder}`);
            await call("POST", `/storage/folders/${ids.folder}/restore`);
            await call("DELETE", `/storage/files/${ids.file}`);
          }],
          ["purge", () => call("DELETE", `/storage/files/${ids.file}/permanent`)],
          ["trash", () => call("DELETE", `/storage/folders/${ids.folder}`)],
          ["empty trash", () => call("POST", "/storage/trash/empty")],
          ["another account's file, version and unfinished uploads", async () => {
            const theirs = await uploadSmall(svc, other.token, "o.txt", Buffer.from("o"));
            await grantReplace("theirs", theirs.id, other.token);
            await call("POST", `/storage/files/${theirs.id}/replace-confirm`, { key: kept.theirs!.key }, other.token);
            await grantReplace("theirs again", theirs.id, other.token);
            await startMultipart("left", other.token);
          }],
          ["that account erased", () => call("POST", "/profile/delete-account", { password: other.password }, other.token)],
        ];
        for (const [name, step] of steps) {
          await step();
          await flushState(running.svc);
          const [saved, held] = [loadState(dataDir), asSaved(running.svc.state)];
          assert.deepEqual(saved, held, `${name}, folding at ${foldAtBytes} bytes`);
          assert.deepEqual(Object.keys(saved.items), Object.keys(held.items), `${name}: the order of items`);
        }
        // Only folding writes state.json while the service runs.
        assert.equal(fs.existsSync(path.join(dataDir, "state.json")), foldAtBytes === 0);
      } finally {
        await running.stop();
        fs.rmSync(dataDir, { recursive: true, force: true });
      }
    }
  });

  it("loads after a crash, losing at most the batch being written", async () => {
    const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), "lumen-data-"));
    try {
      const first = await startService({ dataDir });
      const account = await createAccount(first);
      await createFolders(first, account.token, ["a"]);
      await flushState(first.svc);
      const afterA = asSaved(first.svc.state);
      await createFolders(first, account.token, ["b"]);
      await flushState(first.svc);
      const afterB = asSaved(first.svc.state);
      await first.stop();
      const journal = fs.readFileSync(journalFile(dataDir), "utf8");
      const lastLine = journal.lastIndexOf("\n", journal.length - 2) + 1;

      // A crash in the middle of appending b's batch.
      fs.writeFileSync(journalFile(dataDir), journal.slice(0, lastLine + 20));
      assert.deepEqual(loadState(dataDir), afterA);
      // A crash after state.json took in the journal, before the journal was removed.
      const second = await startService({ dataDir });
      await second.stop();
      assert.equal(fs.existsSync(journalFile(dataDir)), false, "folded at start");
      fs.writeFileSync(journalFile(dataDir), journal);
      assert.deepEqual(loadState(dataDir), afterB, "b's batch applied once");
      assert.equal(loadState(dataDir).history.filter((entry) => entry.name === "a").length, 1, "no change twice in the history");

      // The folder goes on from there, the journal's torn end left behind.
      fs.writeFileSync(journalFile(dataDir), journal.slice(0, lastLine + 20));
      const third = await startService({ dataDir });
      await createFolders(third, account.token, ["c"]);
      await third.stop();
      assert.deepEqual(folderNames(dataDir), ["a", "c"]);

      // A folder as the version before wrote it: state.json alone, without a batch number.
      fs.rmSync(journalFile(dataDir), { force: true });
      fs.writeFileSync(path.join(dataDir, "state.json"), JSON.stringify(afterB));
      const fourth = await startService({ dataDir });
      await createFolders(fourth, account.token, ["d"]);
      await fourth.stop();
      assert.deepEqual(folderNames(dataDir), ["a", "b", "d"]);
    } finally {
      fs.rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
