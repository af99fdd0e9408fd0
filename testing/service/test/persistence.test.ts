// With --data the state outlives the process: changes are saved together, off the requests that
// make them, and a clean stop writes whatever is still unsaved.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { describe, it } from "node:test";
import { startService, type RunningService } from "../src/start.ts";
import { loadState } from "../src/state_files.ts";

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
});
