// Shapes the two sides can take that no single rule foresees: a removal that fails halfway through a
// move, a folder and a file of one name, a name taken at the last moment, names swapped on both sides.
import { describe, expect, it } from "vitest";
import { CURSOR_KEY, SYNC_TEXT } from "./types";
import { drive, in_step } from "./testing/run";
import { SyncWorld } from "./testing/sync_world";

// Live cloud files, however many share a path.
const live_cloud_files = (world: SyncWorld) => [...world.cloud.values()].filter((item) => item.type === "file" && !item.deleted);

describe("a cloud rename whose old copy here cannot go to the recycle bin", () => {
  it("keeps the old copy's record, says so, sends nothing, and finishes the move in a later pass", async () => {
    const world = new SyncWorld();
    const id = world.file("old.txt", "content");
    const driven = await in_step(world);
    world.change(id, { name: "new.txt" });
    world.failing.set("trash_local", "busy");
    expect(await driven.pass()).toMatchObject({ state: "error", message: SYNC_TEXT.not_removed(1, "old.txt") });
    expect(world.calls_of("upload_sync")).toEqual([]);
    expect(world.storage.get(CURSOR_KEY)).toBe("1");
    world.failing.clear();
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "new.txt": "content" });
    expect(world.cloud_files()).toEqual({ "new.txt": "content" });
    expect(live_cloud_files(world)).toHaveLength(1);
    expect([...world.nodes.keys()]).toEqual(["new.txt"]);
  });

  it("a second cloud rename before the move finished takes both old copies away", async () => {
    const world = new SyncWorld();
    const id = world.file("old.txt", "content");
    const driven = await in_step(world);
    world.change(id, { name: "new.txt" });
    world.failing.set("trash_local", "busy");
    await driven.pass();
    world.failing.clear();
    world.change(id, { name: "newer.txt" });
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "newer.txt": "content" });
    expect([...world.nodes.keys()]).toEqual(["newer.txt"]);
  });
});

describe("a cloud folder with the name of a file here", () => {
  it("leaves the file, brings the folder's files down beside it as a copy of the folder, and moves on", async () => {
    const world = new SyncWorld();
    world.write("Box", "my box");
    const driven = await in_step(world);
    const box = world.folder("Box");
    const inner = world.folder("inner", box);
    world.file("a.txt", "a", box);
    world.file("b.txt", "b", inner);
    expect(await driven.pass()).toMatchObject({ state: "done" });
    expect(world.local_files()).toEqual({ Box: "my box", "Box (cloud copy)/a.txt": "a", "Box (cloud copy)/inner/b.txt": "b" });
    expect(world.storage.get(CURSOR_KEY)).toBe(String(world.feed.length));
    expect((await driven.pass()).state).toBe("done");
    // The file went up before the folder came; its files are not sent back.
    expect(world.calls_of("upload_sync")).toEqual([]);
    expect(live_cloud_files(world)).toHaveLength(3);
  });

  it("the copy stays linked: a later cloud edit comes down into it and an edit there goes up", async () => {
    const world = new SyncWorld();
    world.write("Box", "my box");
    const driven = await in_step(world);
    const a = world.file("a.txt", "a", world.folder("Box"));
    await driven.pass();
    world.change(a, { content: "cloud edit" });
    await driven.pass();
    expect(world.local("Box (cloud copy)/a.txt")?.content).toBe("cloud edit");
    world.write("Box (cloud copy)/a.txt", "edit here");
    expect((await driven.pass()).state).toBe("done");
    expect(world.cloud.get(a)?.content).toBe("edit here");
    expect(world.local_files()).toEqual({ Box: "my box", "Box (cloud copy)/a.txt": "edit here" });
  });
});

describe("a cloud file with the name of a folder here", () => {
  it.each([
    ["holding a file", (world: SyncWorld) => void world.write("Box/mine.txt", "mine"), { "Box/mine.txt": "mine" }],
    ["empty", (world: SyncWorld) => world.make_folder("Box"), {}],
  ])("%s: its one copy beside the folder stays linked to it", async (_case, setup, folder_files) => {
    const world = new SyncWorld();
    setup(world);
    const driven = await in_step(world);
    const box = world.file("Box", "cloud");
    await driven.pass();
    world.change(box, { content: "cloud edit" });
    await driven.pass();
    expect(world.local_files()).toEqual({ ...folder_files, "Box (cloud copy)": "cloud edit" });
    world.write("Box (cloud copy)", "edit here");
    expect((await driven.pass()).state).toBe("done");
    expect(world.cloud.get(box)?.content).toBe("edit here");
    expect(live_cloud_files(world)).toHaveLength(Object.keys(folder_files).length + 1);
    world.delete_cloud(box);
    await driven.pass();
    expect(world.local_files()).toEqual(folder_files);
  });

  it("a copy the user deletes before the pass has linked it is a deletion of the cloud file", async () => {
    const world = new SyncWorld();
    world.write("keep.txt", "kept");
    world.make_folder("Box");
    const driven = await in_step(world);
    const box = world.file("Box", "cloud");
    let scans = 0;
    // The listing after downloads no longer shows the copy that came down beside the empty folder.
    world.on_command = (cmd) => {
      if (cmd === "scan_dir" && ++scans === 2) world.remove("Box (cloud copy)");
    };
    await driven.pass();
    world.on_command = () => undefined;
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "keep.txt": "kept" });
    expect(world.cloud_files()).toEqual({ "keep.txt": "kept" });
    expect(world.cloud.get(box)?.deleted).toBe(true);
  });
});

describe("a cloud file whose path something unlisted holds", () => {
  it("its copy never takes a name the pass gave another cloud file", async () => {
    const world = new SyncWorld();
    world.make_folder("New");
    // Earlier in the feed, and not on the disk when New comes: its download fails.
    const named_like_the_copy = world.file("New (cloud copy)", "another file");
    const id = world.file("New", "new in the cloud");
    world.failing_downloads.add(named_like_the_copy);
    await drive(world).pass();
    expect(world.local_files()).toEqual({ "New (cloud copy 2)": "new in the cloud" });
    expect(world.nodes.get("New (cloud copy 2)")?.remoteId).toBe(id);
    expect(world.nodes.has("New (cloud copy)")).toBe(false);
  });
});

describe("names swapped on both sides", () => {
  it("the same swap here and in the cloud moves nothing and leaves no copies", async () => {
    const world = new SyncWorld();
    const a = world.file("a.txt", "first");
    const b = world.file("b.txt", "second");
    const driven = await in_step(world);
    world.change(a, { name: "tmp" });
    world.change(b, { name: "a.txt" });
    world.change(a, { name: "b.txt" });
    const [first, second] = [world.local("a.txt")!, world.local("b.txt")!];
    world.remove("a.txt");
    world.remove("b.txt");
    // `mv` keeps each file's time.
    Object.assign(world.write("b.txt", "first"), { mtime: first.mtime });
    Object.assign(world.write("a.txt", "second"), { mtime: second.mtime });
    expect((await driven.pass()).state).toBe("done");
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "second", "b.txt": "first" });
    expect(world.cloud_files()).toEqual({ "a.txt": "second", "b.txt": "first" });
    expect(world.nodes.get("a.txt")?.remoteId).toBe(b);
    expect(world.nodes.get("b.txt")?.remoteId).toBe(a);
    expect(world.calls_of("replace_sync")).toEqual([]);
    expect(world.calls_of("upload_sync")).toEqual([]);
  });
});
