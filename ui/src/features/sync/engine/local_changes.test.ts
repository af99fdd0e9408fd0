// What happens to folders and stray files on this computer: each either reaches the cloud, is tidied
// away by the pass that made it, or is left alone on purpose.
import { describe, expect, it } from "vitest";
import { CURSOR_KEY, SYNC_TEXT } from "./types";
import { drive, in_step } from "./testing/run";
import { ROOT, SyncWorld } from "./testing/sync_world";

describe("folders deleted, renamed or replaced here", () => {
  it("a folder removed here has its files deleted in the cloud, those of its subfolders too", async () => {
    const world = new SyncWorld();
    const docs = world.folder("Docs");
    const ids = [world.file("a.txt", "a", docs), world.file("b.txt", "b", world.folder("Sub", docs))];
    world.file("keep.txt", "k");
    const driven = await in_step(world);
    world.remove_folder("Docs");
    const last = await driven.pass();
    expect(world.calls_of("DELETE")).toEqual(ids.map((id) => [id]));
    expect(world.cloud_files()).toEqual({ "keep.txt": "k" });
    expect(last).toEqual({ state: "done", downloaded: 0, total: 0, message: SYNC_TEXT.sent_to_trash(2) });
  });

  it("a folder renamed here goes up under its new name, its old files to the cloud trash", async () => {
    const world = new SyncWorld();
    const work = world.folder("Work");
    const ids = [world.file("plan.txt", "p", work), world.file("notes.txt", "n", work)];
    const driven = await in_step(world);
    world.move_folder("Work", "Work renamed");
    await driven.pass();
    const renamed = { "Work renamed/plan.txt": "p", "Work renamed/notes.txt": "n" };
    expect(world.cloud_files()).toEqual(renamed);
    expect(ids.map((id) => world.cloud.get(id)!.deleted)).toEqual([true, true]);
    // Its own deletions and uploads coming back change nothing more.
    world.calls.length = 0;
    await driven.pass();
    expect(world.calls.filter((call) => ["download_sync", "upload_sync", "DELETE", "trash_local"].includes(call.cmd))).toEqual([]);
    expect(world.local_files()).toEqual(renamed);
  });

  it.each([
    [25, false],
    [26, true],
  ])("a removed folder of %i synced files trips the guard: %s", async (count, tripped) => {
    const world = new SyncWorld();
    const big = world.folder("Big");
    for (let i = 0; i < count; i += 1) world.file(`f${i}.txt`, "x", big);
    world.file("keep.txt", "k");
    const driven = await in_step(world);
    world.remove_folder("Big");
    const last = await driven.pass();
    expect(world.calls_of("DELETE")).toHaveLength(tripped ? 0 : count);
    expect(last.message).toBe(tripped ? SYNC_TEXT.guard(count) : SYNC_TEXT.sent_to_trash(count));
  });

  it("a file below a folder that can no longer be searched is kept, however deep", async () => {
    const world = new SyncWorld();
    world.file("s.txt", "s", world.folder("Deep", world.folder("Locked")));
    const driven = await in_step(world);
    world.unreadable_folders.add("Locked");
    await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(world.cloud_files()).toEqual({ "Locked/Deep/s.txt": "s" });
  });

  it("a synced file replaced by a folder of its name is deleted in the cloud, and the folder's files go up", async () => {
    const world = new SyncWorld();
    const box = world.file("Box", "a file");
    const driven = await in_step(world);
    world.remove("Box");
    world.write("Box/inside.txt", "i");
    const last = await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([[box]]);
    expect(world.cloud_files()).toEqual({ "Box/inside.txt": "i" });
    expect(last.state).toBe("done");
  });

  it("a synced folder replaced by a file of its name has its files deleted in the cloud, and the file goes up", async () => {
    const world = new SyncWorld();
    const box = world.folder("Box");
    const inside = world.file("inside.txt", "i", box);
    const driven = await in_step(world);
    world.remove_folder("Box");
    world.write("Box", "a file");
    await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([[inside]]);
    expect(world.cloud_files()).toEqual({ Box: "a file" });
  });
});

describe("folders a pass emptied of its own files", () => {
  // The cloud deletes folder Box with all its files, and a file named Box takes its place.
  async function box_becomes_a_file(setup: (world: SyncWorld) => void) {
    const world = new SyncWorld();
    const box = world.folder("Box");
    const ids = [world.file("a.txt", "a", box), world.file("b.txt", "b", world.folder("Sub", box)), world.file("top.txt", "t")];
    const driven = await in_step(world);
    setup(world);
    for (const id of ids) world.delete_cloud(id);
    world.file("Box", "now a file");
    return { world, last: await driven.pass() };
  }

  it("go with them, deepest first, and the cloud file takes the freed name; the sync folder itself stays", async () => {
    const { world, last } = await box_becomes_a_file(() => undefined);
    expect(world.calls_of("remove_empty_folder")).toEqual([
      [`${ROOT}/Box/Sub`, ROOT],
      [`${ROOT}/Box`, ROOT],
    ]);
    expect(world.local_files()).toEqual({ Box: "now a file" });
    expect(world.cloud_files()).toEqual({ Box: "now a file" });
    expect(last).toEqual({ state: "done", downloaded: 1, total: 1 });
  });

  it.each([
    ["a file of the user's in it", (world: SyncWorld) => world.write("Box/mine.txt", "m")],
    ["an empty folder of the user's in it", (world: SyncWorld) => world.make_folder("Box/Empty")],
    [
      "a file saved into it just before it would go",
      (world: SyncWorld) => {
        world.on_command = (cmd) => {
          if (cmd === "remove_empty_folder" && !world.local("Box/late.txt")) world.write("Box/late.txt", "late");
        };
      },
    ],
    ["a host that refuses to remove it", (world: SyncWorld) => world.failing.set("remove_empty_folder", "io")],
  ])("stay with %s: the cloud file comes down beside", async (_case, setup) => {
    const { world, last } = await box_becomes_a_file(setup);
    expect(world.is_folder(`${ROOT}/Box`)).toBe(true);
    expect(world.local_files()).toMatchObject({ "Box (cloud copy)": "now a file" });
    expect(world.recycled.map((file) => file.content).sort()).toEqual(["a", "b", "t"]);
    expect(last.state).toBe("done");
  });
});

describe("folders emptied by moves and deselection", () => {
  it.each([
    ["a file moved out in the cloud", (world: SyncWorld, id: string) => world.change(id, { parentId: world.folder("New") })],
    [
      "its folder taken out of the selection",
      (world: SyncWorld) => {
        world.selection = { mode: "items", folderIds: [world.folder("Other")], fileIds: [] };
        world.storage.delete(CURSOR_KEY);
      },
    ],
  ])("the folder goes after %s", async (_case, act) => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "a", world.folder("Old"));
    const driven = await in_step(world);
    act(world, id);
    await driven.pass();
    expect(world.is_folder(`${ROOT}/Old`)).toBe(false);
    expect(Object.values(world.cloud_files())).toEqual(["a"]);
  });
});

describe("partial downloads", () => {
  const part = "Report.pdf.0123456789abcdef.lhpart";

  it("those a crash left are removed before any download starts, and never go up", async () => {
    const world = new SyncWorld();
    world.file("Report.pdf", "r");
    const driven = await in_step(world);
    world.write(part, "half");
    world.write("Docs/Big.iso.fedcba9876543210.lhpart", "half");
    world.file("New.txt", "n");
    await driven.pass();
    expect(world.calls_of("remove_file")).toEqual([[`${ROOT}/${part}`], [`${ROOT}/Docs/Big.iso.fedcba9876543210.lhpart`]]);
    const commands = world.calls.map((call) => call.cmd);
    expect(commands.lastIndexOf("remove_file")).toBeLessThan(commands.indexOf("download_sync"));
    expect(world.calls_of("upload_sync")).toEqual([]);
    expect(world.local_files()).toEqual({ "Report.pdf": "r", "New.txt": "n" });
  });

  it("one an earlier version sent up is removed here but never deleted in the cloud", async () => {
    const world = new SyncWorld();
    world.file(part, "half");
    const driven = await in_step(world);
    await driven.pass();
    await driven.pass();
    expect(world.local_files()).toEqual({});
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(world.cloud_files()).toEqual({ [part]: "half" });
  });

  it.each([
    ["another name ending in .lhpart", "notes.lhpart"],
    ["a mark in capitals", "Report.pdf.0123456789ABCDEF.lhpart"],
    ["a shorter mark", "Report.pdf.0123abcd.lhpart"],
  ])("%s is left alone and not synced", async (_case, name) => {
    const world = new SyncWorld();
    world.write(name, "mine");
    const last = await drive(world).pass();
    expect(world.local_files()).toEqual({ [name]: "mine" });
    expect(world.cloud_files()).toEqual({});
    expect(last).toEqual({ state: "done", downloaded: 0, total: 0 });
  });

  it("a file an earlier version set aside under a part-file name goes to the recycle bin, never for good", async () => {
    const world = new SyncWorld();
    world.write(".removing.0123456789abcdef.lhpart", "the user's file");
    const driven = drive(world);
    await driven.pass();
    expect(world.calls_of("remove_file")).toEqual([]);
    expect(world.recycled.map((file) => file.content)).toEqual(["the user's file"]);
    expect(world.cloud_files()).toEqual({});
  });

  it("a file the host has set aside for a moment is never sent", async () => {
    const world = new SyncWorld();
    world.write(".lhaside.0123456789abcdef", "on its way to the bin");
    await drive(world).pass();
    expect(world.calls_of("upload_sync")).toEqual([]);
  });

  it("one written in the last hour belongs to a download under way and stays", async () => {
    const world = new SyncWorld();
    world.write(part, "half");
    world.touch(part, Math.floor(Date.now() / 1000) - 60);
    await drive(world).pass();
    expect(world.local_files()).toEqual({ [part]: "half" });
    expect(world.cloud_files()).toEqual({});
  });
});
