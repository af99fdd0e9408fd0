// Failures of a pass are said, never passed off as "Up to date": sends that failed are counted, a
// service that stopped answering ends the pass early, and a refused sign-in signs the shell out.
import { describe, expect, it } from "vitest";
import { OFFLINE_TEXT, OfflineError, UNREACHABLE_TEXT } from "../../../lib/rest/offline";
import { SYNC_TEXT, SyncSignedOut } from "./types";
import { drive, in_step } from "./testing/run";
import { SyncWorld } from "./testing/sync_world";

const TRANSFERS = ["download_sync", "upload_sync", "replace_sync", "DELETE", "GET changes"];

// One file each way that must go up: a new one, an edited one, a deleted one.
async function with_local_changes() {
  const world = new SyncWorld();
  world.file("edited.txt", "v1");
  world.file("deleted.txt", "d");
  const driven = await in_step(world);
  world.write("new.txt", "new");
  world.write("edited.txt", "v2 here");
  world.remove("deleted.txt");
  return { world, driven };
}

describe("sends that fail", () => {
  it.each([
    ["an upload", "upload_sync", "server"],
    ["a replacement", "replace_sync", "quota_exceeded"],
    ["a cloud deletion", "DELETE", new Error("Could not delete.")],
  ])("%s that fails is counted at the end and sent by the next pass", async (_case, cmd, reason) => {
    const { world, driven } = await with_local_changes();
    world.failing.set(cmd, reason);
    const last = await driven.pass();
    expect(last.state).toBe("error");
    expect(last.message).toContain(SYNC_TEXT.not_sent(1));
    world.failing.clear();
    expect((await driven.pass()).state).toBe("done");
    expect(world.cloud_files()).toEqual({ "edited.txt": "v2 here", "new.txt": "new" });
  });

  it("every failed send of a pass is in the one count", async () => {
    const { world, driven } = await with_local_changes();
    for (const cmd of ["upload_sync", "replace_sync", "DELETE"]) world.failing.set(cmd, "server");
    expect((await driven.pass()).message).toBe("3 changes on this computer could not be sent to your Lumenhold Drive; the next sync tries again.");
  });
});

describe("a service that stops answering", () => {
  it.each([
    ["host transfers", "upload_sync", "network", UNREACHABLE_TEXT],
    ["service calls", "DELETE", new OfflineError(OFFLINE_TEXT), OFFLINE_TEXT],
  ])("ends the pass after the first network failures of its %s", async (_case, cmd, reason, text) => {
    const world = new SyncWorld();
    for (let i = 0; i < 5; i += 1) world.file(`gone${i}.txt`, "x");
    const driven = await in_step(world);
    for (let i = 0; i < 5; i += 1) {
      world.write(`new${i}.txt`, "n");
      world.remove(`gone${i}.txt`);
    }
    world.failing.set(cmd, reason);
    const last = await driven.pass();
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: text });
    expect(world.calls_of(cmd === "DELETE" ? "DELETE" : cmd)).toHaveLength(2);
  });

  it("a failure between successes does not end it", async () => {
    const world = new SyncWorld();
    for (let i = 0; i < 4; i += 1) world.write(`new${i}.txt`, "n");
    let uploads = 0;
    world.on_command = (cmd) => {
      if (cmd === "upload_sync") world.failing.set(cmd, (uploads += 1) % 2 === 1 ? "network" : undefined);
      if (world.failing.get(cmd) === undefined) world.failing.delete(cmd);
    };
    const last = await drive(world).pass();
    expect(uploads).toBe(4);
    expect(last.message).toBe(SYNC_TEXT.not_sent(2));
  });
});

describe("a refused sign-in", () => {
  it.each([
    ["a host transfer", "download_sync", "unauthorized"],
    ["the change feed", "GET changes", new SyncSignedOut()],
    ["a cloud deletion", "DELETE", new SyncSignedOut()],
  ])("in %s ends the pass at once and asks for sign-in", async (_case, cmd, reason) => {
    const { world, driven } = await with_local_changes();
    world.file("a.txt", "a");
    world.file("b.txt", "b");
    world.failing.set(cmd, reason);
    const last = await driven.pass();
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.signed_out, signedOut: true });
    const refused = world.calls.findIndex((call) => call.cmd === cmd);
    expect(world.calls.slice(refused + 1).filter((call) => TRANSFERS.includes(call.cmd))).toEqual([]);
  });
});

describe("local names the cloud cannot take", () => {
  const one = (name: string) => `"${name}" on this computer could not be synced: the name cannot be used in your Lumenhold Drive.`;

  it.each([
    ["a tab", ["Tab\there.txt"], one("Tab\there.txt")],
    ["a delete character", ["Del\u007f.txt"], one("Del\u007f.txt")],
    ["a control character in a folder's name", ["Bell\u0007/x.txt"], one("Bell\u0007/x.txt")],
    ["a name that is not UTF-8", ["caf\uFFFD.txt"], one("caf\uFFFD.txt")],
    [
      "several, the first as listed",
      ["Del\u007f.txt", "caf\uFFFD.txt", "Tab\there.txt"],
      '3 files on this computer could not be synced, "Del\u007f.txt" among them: their names cannot be used in your Lumenhold Drive.',
    ],
  ])("%s is named at the end and never sent", async (_case, names, message) => {
    const world = new SyncWorld();
    for (const name of names) world.write(name, "mine");
    world.lossy_names.add("caf\uFFFD.txt");
    world.write("fine.txt", "f");
    // A backslash is no reason to keep a file here: it goes up with the others.
    world.write("a\\b.txt", "b");
    const last = await drive(world).pass();
    expect(world.calls_of("upload_sync").map((args) => args[2]).sort()).toEqual(["a\\b.txt", "fine.txt"]);
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message });
    expect(message).toBe(SYNC_TEXT.local_bad_names(names.length, names[0]!));
  });

  it("are not said where only chosen cloud items sync: no new local file goes up there", async () => {
    const world = new SyncWorld({ selection: { mode: "items", folderIds: [], fileIds: [] } });
    world.write("Tab\there.txt", "mine");
    expect(await drive(world).pass()).toEqual({ state: "done", downloaded: 0, total: 0 });
  });
});

// A file changed on both sides keeps both; the pass says so and names the copies it left, never
// passing them off as "Up to date".
describe("conflicts", () => {
  // Runs `act` once, at the first download, before the host answers it.
  const at_first_download = (world: SyncWorld, act: () => void) => {
    let done = false;
    world.on_command = (cmd) => {
      if (cmd !== "download_sync" || done) return;
      done = true;
      act();
    };
  };

  it.each([
    {
      source: "a file edited here and in the cloud",
      setup: async (world: SyncWorld) => {
        const id = world.file("Shopping list.txt", "eggs");
        const driven = await in_step(world);
        world.change(id, { content: "eggs, milk" });
        world.write("Shopping list.txt", "eggs, bread");
        return driven;
      },
    },
    {
      source: "an edit saved while the cloud version came down",
      setup: async (world: SyncWorld) => {
        const id = world.file("Shopping list.txt", "eggs");
        const driven = await in_step(world);
        world.change(id, { content: "eggs, milk" });
        at_first_download(world, () => world.write("Shopping list.txt", "eggs, bread"));
        return driven;
      },
    },
    {
      source: "a new local file found where a cloud file belongs",
      setup: async (world: SyncWorld) => {
        world.file("Shopping list.txt", "eggs, milk");
        world.write("Shopping list.txt", "eggs, bread");
        return drive(world);
      },
    },
  ])("$source: a done pass names the file and carries its cloud copy", async ({ setup }) => {
    const world = new SyncWorld();
    const driven = await setup(world);
    const last = await driven.pass();
    expect(last).toMatchObject({
      state: "done",
      message: "1 conflict: Shopping list.txt — both versions are kept.",
      copies: ["Shopping list (cloud copy).txt"],
    });
    expect(world.local("Shopping list (cloud copy).txt")?.content).toBe("eggs, milk");
  });

  it("several are counted, the first two named; a later pass with nothing new is up to date", async () => {
    const world = new SyncWorld();
    const names = ["a.txt", "b.txt", "c.txt"];
    for (const name of names) {
      world.file(name, "cloud");
      world.write(name, "mine");
    }
    world.file("same.txt", "same");
    world.write("same.txt", "same");
    const driven = drive(world);
    expect(await driven.pass()).toMatchObject({
      state: "done",
      message: "3 conflicts: a.txt, b.txt and 1 more — both versions are kept.",
      copies: ["a (cloud copy).txt", "b (cloud copy).txt", "c (cloud copy).txt"],
    });
    const later = await driven.pass();
    expect([later.state, later.message, later.copies]).toEqual(["done", undefined, undefined]);
  });

  it("are said beside a failure, which still makes the pass an error", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "cloud");
    world.write("a.txt", "mine");
    world.failing.set("replace_sync", "server");
    const last = await drive(world).pass();
    expect(last).toMatchObject({ state: "error", copies: ["a (cloud copy).txt"] });
    expect(last.message).toBe(`${SYNC_TEXT.not_sent(1)} ${SYNC_TEXT.conflicts(["a.txt"])}`);
  });
});
