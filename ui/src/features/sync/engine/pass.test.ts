// The pass as a whole over an in-memory disk and Drive: both decision tables, the cursor, the
// guard, deselection, stopping and failures.
import { describe, expect, it } from "vitest";
import { CURSOR_KEY, SYNC_TEXT } from "./types";
import { drive, in_step } from "./testing/run";
import { ROOT, SyncWorld } from "./testing/sync_world";

const transfers = (world: SyncWorld) =>
  world.calls.filter((call) => ["download_sync", "upload_sync", "replace_sync", "trash_local", "DELETE"].includes(call.cmd));

describe("cloud changes", () => {
  it("a first pass downloads new files into their folders and adopts local files only with the same bytes", async () => {
    const world = new SyncWorld();
    const work = world.folder("Work");
    world.file("plan.txt", "cloud plan", work);
    const same = world.file("same.txt", "12345");
    const other = world.file("Notes.md", "cloud text");
    world.write("same.txt", "12345");
    world.write("Notes.md", "local text");
    const last = await drive(world).pass();
    expect(world.local_files()).toEqual({
      "Work/plan.txt": "cloud plan",
      "same.txt": "12345",
      "Notes.md": "local text",
      "Notes (cloud copy).md": "cloud text",
    });
    expect(last).toEqual({
      state: "done",
      downloaded: 3,
      total: 3,
      message: SYNC_TEXT.conflicts(["Notes.md"]),
      copies: ["Notes (cloud copy).md"],
    });
    expect(world.nodes.get("Work/plan.txt")).toMatchObject({ size: 10, mtime: world.local("Work/plan.txt")!.mtime });
    expect(world.nodes.get("same.txt")).toMatchObject({ remoteId: same, size: 5, mtime: world.local("same.txt")!.mtime });
    // The local text went up over the cloud file; the cloud text is kept beside it, here and there.
    expect(world.calls_of("replace_sync")).toEqual([[other, `${ROOT}/Notes.md`, "Notes.md"]]);
    expect(world.cloud_files()).toMatchObject({ "same.txt": "12345", "Notes.md": "local text", "Notes (cloud copy).md": "cloud text" });
  });

  it("a first pass asks the host once for each new cloud file: its download is the look at its path", async () => {
    const world = new SyncWorld();
    const work = world.folder("Work");
    for (const name of ["a.txt", "b.txt"]) world.file(name, name, work);
    world.file("c.txt", "c");
    await drive(world).pass();
    expect(world.calls.filter((call) => !call.cmd.startsWith("GET")).map((call) => call.cmd)).toEqual([
      "scan_dir",
      "download_sync",
      "download_sync",
      "download_sync",
      "scan_dir",
    ]);
    expect(world.local_files()).toEqual({ "Work/a.txt": "a.txt", "Work/b.txt": "b.txt", "c.txt": "c" });
  });

  it("a whole feed of files already in step transfers nothing", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = await in_step(world);
    world.storage.delete(CURSOR_KEY);
    await driven.pass();
    expect(transfers(world)).toEqual([]);
  });

  it("reports each handled file", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    world.file("b.txt", "b");
    const driven = drive(world);
    await driven.pass();
    expect(driven.statuses.map((status) => status.message)).toEqual([
      SYNC_TEXT.checking,
      "Downloading 1 of 2…",
      "Downloading 2 of 2…",
      undefined,
    ]);
  });

  it("a cloud edit of a file edited here too keeps both: the cloud version beside it, the local one uploaded", async () => {
    const world = new SyncWorld();
    const id = world.file("notes.txt", "v1");
    const driven = await in_step(world);
    world.change(id, { content: "cloud v2" });
    world.write("notes.txt", "local v2!");
    await driven.pass();
    expect(world.local_files()).toEqual({ "notes.txt": "local v2!", "notes (cloud copy).txt": "cloud v2" });
    expect(world.cloud_files()).toEqual({ "notes.txt": "local v2!", "notes (cloud copy).txt": "cloud v2" });
  });

  it("a local file deleted while its cloud file changed comes back", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.change(id, { content: "v2" });
    world.remove("a.txt");
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "v2" });
    expect(world.calls_of("DELETE")).toEqual([]);
  });

  it("a cloud deletion recycles the unchanged local file and forgets its node", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.delete_cloud(id);
    await driven.pass();
    expect(world.recycled.map((file) => file.content)).toEqual(["v1"]);
    expect(world.nodes.size).toBe(0);
  });
});

describe("local changes", () => {
  it("an edit replaces the cloud file's content, a new file is uploaded into its folder", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "v2 local");
    world.write("New/b.txt", "new");
    const last = await driven.pass();
    expect(world.calls_of("replace_sync")).toEqual([[id, `${ROOT}/a.txt`, "a.txt"]]);
    expect(world.calls_of("upload_sync")).toEqual([[`${ROOT}/New/b.txt`, "New", "b.txt"]]);
    expect(world.cloud_files()).toEqual({ "a.txt": "v2 local", "New/b.txt": "new" });
    expect(driven.statuses).toContainEqual({ state: "running", downloaded: 0, total: 0, message: SYNC_TEXT.uploading });
    expect(last.state).toBe("done");
  });

  it("in a chosen selection a new local file stays local and gets no node", async () => {
    const world = new SyncWorld({ selection: { mode: "items", folderIds: [], fileIds: [] } });
    world.write("mine.txt", "m");
    await drive(world).pass();
    expect(world.calls_of("upload_sync")).toEqual([]);
    expect(world.nodes.size).toBe(0);
  });

  it.each([
    ["the same bytes", "cloud", true],
    ["other bytes of the same size", "local", false],
  ])("a local file at the path of a cloud file outside the selection with %s", async (_case, content, adopted) => {
    const world = new SyncWorld({ selection: { mode: "items", folderIds: [], fileIds: [] } });
    const id = world.file("a.txt", "cloud");
    world.write("a.txt", content);
    await drive(world).pass();
    expect(world.local_files()).toEqual({ "a.txt": content });
    expect(world.calls_of("upload_sync")).toEqual([]);
    expect(world.nodes.get("a.txt")).toEqual(adopted ? expect.objectContaining({ remoteId: id, size: 5 }) : undefined);
    // An edit of a file that was not adopted never reaches the cloud file.
    world.write("a.txt", "edited here");
    await drive(world).pass();
    expect(world.calls_of("replace_sync")).toHaveLength(adopted ? 1 : 0);
    expect(world.cloud_files()["a.txt"]).toBe(adopted ? "edited here" : "cloud");
  });

  it("a deletion here reaches the cloud", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    world.file("b.txt", "keep");
    const driven = await in_step(world);
    world.remove("a.txt");
    await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([[id]]);
    expect(world.cloud_files()).toEqual({ "b.txt": "keep" });
    expect(world.nodes.has("a.txt")).toBe(false);
  });
});

describe("the cursor", () => {
  it("an empty node map reads the feed from the start whatever cursor is stored", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    world.storage.set(CURSOR_KEY, "1");
    await drive(world).pass();
    expect(world.calls_of("GET changes")[0]).toEqual([null, 500]);
    expect(world.storage.get(CURSOR_KEY)).toBe("1");
  });

  it("the next pass reads on from the stored cursor", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = await in_step(world);
    world.file("b.txt", "b");
    await driven.pass();
    // The later read only asks what changed while b.txt came down.
    expect(world.calls_of("GET changes")).toEqual([["1", 500], ["2", 500]]);
    expect(world.storage.get(CURSOR_KEY)).toBe("2");
  });

  it("a last page without a next cursor leaves the stored one", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = await in_step(world);
    world.scripted_pages = [{ changes: [], hasMore: false }];
    await driven.pass();
    expect(world.storage.get(CURSOR_KEY)).toBe("1");
  });

  it("paging follows next cursors to the last page", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "1");
    world.file("b.txt", "2");
    world.scripted_pages = [
      { changes: [{ type: "file", op: "upsert", id: "f1", name: "a.txt", size: 1, updatedAt: "u" }], nextCursor: "c1", hasMore: true },
      { changes: [{ type: "file", op: "upsert", id: "f2", name: "b.txt", size: 1, updatedAt: "u" }], nextCursor: "c2", hasMore: false },
    ];
    world.write("a.txt", "1");
    world.write("b.txt", "2");
    await drive(world).pass();
    expect(world.calls_of("GET changes").slice(0, 2)).toEqual([[null, 500], ["c1", 500]]);
    expect(world.storage.get(CURSOR_KEY)).toBe("c2");
  });
});

describe("the guard on deletions from this computer", () => {
  async function with_missing(count: number, files = 30) {
    const world = new SyncWorld();
    for (let i = 0; i < files; i += 1) world.file(`f${i}.txt`, "x");
    const driven = await in_step(world);
    for (let i = 0; i < count; i += 1) world.remove(`f${i}.txt`);
    return { world, last: await driven.pass() };
  }

  it("25 missing files are deleted in the cloud", async () => {
    const { world, last } = await with_missing(25);
    expect(world.calls_of("DELETE")).toHaveLength(25);
    expect(last.state).toBe("done");
  });

  it("26 trip the guard: nothing is deleted, the nodes stay and the cursor is still stored", async () => {
    const { world, last } = await with_missing(26);
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.guard(26) });
    expect(world.nodes.size).toBe(30);
    expect(world.storage.get(CURSOR_KEY)).toBe("30");
  });

  it("an empty sync folder trips it for any number", async () => {
    const { world, last } = await with_missing(1, 1);
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(last.message).toBe(SYNC_TEXT.guard(1));
  });
});

describe("files that leave the selection", () => {
  async function deselect(paths: string[], edited: string[] = []) {
    const world = new SyncWorld();
    const keep = world.folder("Keep");
    const drop = world.folder("Drop");
    world.file("k.txt", "k", keep);
    const ids = paths.map((name) => world.file(name, `old ${name}`, drop));
    const driven = await in_step(world);
    for (const name of edited) world.write(`Drop/${name}`, `edited ${name}`);
    world.selection = { mode: "items", folderIds: [keep], fileIds: [] };
    world.storage.delete(CURSOR_KEY);
    return { world, ids, last: await driven.pass() };
  }

  it("uploads a local edit first, then recycles the file; the message counts in the singular", async () => {
    const { world, ids, last } = await deselect(["a.txt"], ["a.txt"]);
    expect(world.calls.filter((call) => !["path_exists", "GET changes", "GET version"].includes(call.cmd)).map((call) => call.cmd)).toEqual([
      "scan_dir",
      "replace_sync",
      "trash_local",
      "remove_empty_folder",
    ]);
    expect(world.calls_of("replace_sync")[0]![0]).toBe(ids[0]);
    expect(world.local_files()).toEqual({ "Keep/k.txt": "k" });
    expect(world.cloud_files()).toMatchObject({ "Drop/a.txt": "edited a.txt" });
    expect(last).toEqual({ state: "done", downloaded: 1, total: 1, message: "Removed 1 file from this computer (kept in your Lumenhold Drive)." });
  });

  it("counts several in the plural and sends no deletion", async () => {
    const { world, last } = await deselect(["a.txt", "b.txt"]);
    expect(last.message).toBe("Removed 2 files from this computer (kept in your Lumenhold Drive).");
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(Object.keys(world.cloud_files())).toHaveLength(3);
  });
});

describe("stopping and failing", () => {
  it("Cancel while the cloud's changes come down reports Stopped. with 0 of 0 and keeps the cursor", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = await in_step(world);
    world.file("b.txt", "b");
    world.file("c.txt", "c");
    world.on_command = (cmd) => {
      if (cmd === "download_sync") driven.engine.cancel_sync();
    };
    const last = await driven.pass();
    expect(last).toEqual({ state: "done", downloaded: 0, total: 0, message: SYNC_TEXT.stopped });
    expect(world.calls_of("download_sync")).toHaveLength(1);
    expect(world.storage.get(CURSOR_KEY)).toBe("1");
    world.on_command = () => undefined;
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "a", "b.txt": "b", "c.txt": "c" });
  });

  it("a Cancel while no pass runs does not stop the next one", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = drive(world);
    driven.engine.cancel_sync();
    expect((await driven.pass()).state).toBe("done");
  });

  it("a failing scan ends the pass with Sync failed.", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    world.fail_scan = true;
    const last = await drive(world).pass();
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.failed });
    expect(world.storage.has(CURSOR_KEY)).toBe(false);
  });

  it("a failing feed page ends the pass with its text", async () => {
    const world = new SyncWorld();
    world.deps = ((deps) => () => ({ ...deps(), cloud: { ...deps().cloud, list_changes: () => Promise.reject(new Error("Could not load changes.")) } }))(world.deps.bind(world));
    const last = await drive(world).pass();
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: "Could not load changes." });
  });
});
