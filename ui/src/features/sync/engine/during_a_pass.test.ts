// People keep working while a pass runs: whatever they save at any moment of it, and whatever the
// cloud changes after the pass read its feed, ends up kept on both sides, never replaced unseen.
import { describe, expect, it } from "vitest";
import { CURSOR_KEY, SYNC_TEXT } from "./types";
import { drive, in_step, type Driven } from "./testing/run";
import { ROOT, SyncWorld } from "./testing/sync_world";

// Runs `act` once, at the nth call of `cmd` (counting from 1), before the host answers it.
function at_call(world: SyncWorld, cmd: string, nth: number, act: () => void): void {
  let seen = 0;
  world.on_command = (called) => {
    if (called === cmd && ++seen === nth) act();
  };
}

describe("the user saves a file during a pass", () => {
  it.each([
    {
      moment: "after the listing and before that file's download",
      setup: (world: SyncWorld, ids: Record<string, string>) => {
        world.change(ids.notes!, { content: "cloud edit" });
        at_call(world, "download_sync", 1, () => world.write("Notes.txt", "saved by the user"));
      },
      local: { "Notes.txt": "saved by the user", "Notes (cloud copy).txt": "cloud edit" },
      cloud: { "Notes.txt": "saved by the user", "Notes (cloud copy).txt": "cloud edit" },
    },
    {
      moment: "after its download and before the end of the pass",
      setup: (world: SyncWorld, ids: Record<string, string>) => {
        world.change(ids.notes!, { content: "cloud edit" });
        world.change(ids.plan!, { content: "cloud plan" });
        at_call(world, "download_sync", 2, () => world.write("Notes.txt", "cloud edit, then the user's"));
      },
      local: { "Notes.txt": "cloud edit, then the user's" },
      cloud: { "Notes.txt": "cloud edit, then the user's" },
    },
    {
      moment: "in the same second as its download, with the same size",
      setup: (world: SyncWorld, ids: Record<string, string>) => {
        world.change(ids.notes!, { content: "cloud edit" });
        world.change(ids.plan!, { content: "cloud plan" });
        at_call(world, "download_sync", 2, () => world.save_within_second("Notes.txt", "CLOUD EDIT"));
      },
      local: { "Notes.txt": "CLOUD EDIT" },
      cloud: { "Notes.txt": "CLOUD EDIT" },
    },
    {
      moment: "while a new cloud file is placed at a free path",
      setup: (world: SyncWorld) => {
        world.file("New.txt", "new in the cloud");
        at_call(world, "download_sync", 1, () => world.write("New.txt", "new here"));
      },
      local: { "New.txt": "new here", "New (cloud copy).txt": "new in the cloud" },
      cloud: { "New.txt": "new here", "New (cloud copy).txt": "new in the cloud" },
    },
  ])("$moment: both the user's and the cloud's bytes are kept", async ({ setup, local, cloud }) => {
    const world = new SyncWorld();
    const ids = { notes: world.file("Notes.txt", "first"), plan: world.file("Plan.txt", "plan") };
    const driven = await in_step(world);
    setup(world, ids);
    await driven.pass();
    world.on_command = () => undefined;
    // A later pass only finishes sending; a later cloud edit then counts as a conflict, not as the synced state.
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toMatchObject(local);
    expect(world.cloud_files()).toMatchObject(cloud);
    // Never two cloud files at one path.
    expect([...world.cloud.values()].filter((item) => item.type === "file" && !item.deleted)).toHaveLength(Object.keys(world.cloud_files()).length);
    expect(world.recycled).toEqual([]);
  });
});

describe("the user makes a folder where a new cloud file is being placed", () => {
  it("the cloud file comes down beside the folder, stays linked to it, and is neither deleted nor sent back", async () => {
    const world = new SyncWorld();
    world.file("Notes.txt", "first");
    const driven = await in_step(world);
    const id = world.file("New", "new in the cloud");
    at_call(world, "download_sync", 1, () => world.make_folder("New"));
    expect((await driven.pass()).state).toBe("done");
    world.on_command = () => undefined;
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "Notes.txt": "first", "New (cloud copy)": "new in the cloud" });
    expect(world.cloud_files()).toEqual({ "Notes.txt": "first", New: "new in the cloud" });
    expect(world.calls.filter((call) => ["DELETE", "upload_sync", "replace_sync"].includes(call.cmd))).toEqual([]);
    world.change(id, { content: "cloud edit" });
    await driven.pass();
    expect(world.local("New (cloud copy)")?.content).toBe("cloud edit");
  });
});

describe("the cloud changes after the pass read its feed", () => {
  it("an edit made by another computer is kept beside the local edit that goes up over it", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "mine");
    at_call(world, "scan_dir", 1, () => world.change(id, { content: "theirs" }));
    await driven.pass();
    world.on_command = () => undefined;
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "mine", "a (cloud copy).txt": "theirs" });
    expect(world.cloud_files()).toEqual({ "a.txt": "mine", "a (cloud copy).txt": "theirs" });
  });

  it("a file deleted there takes the local edit as a new file", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "mine");
    at_call(world, "scan_dir", 1, () => world.delete_cloud(id));
    expect((await driven.pass()).state).toBe("done");
    expect(world.cloud_files()).toEqual({ "a.txt": "mine" });
    expect(world.nodes.get("a.txt")?.remoteId).not.toBe(id);
  });

  it("a deletion that cannot be applied here is said, and applied by the next pass", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.delete_cloud(id);
    world.failing.set("trash_local", "busy");
    const last = await driven.pass();
    expect(last).toMatchObject({ state: "error", message: SYNC_TEXT.not_removed(1, "a.txt") });
    expect(world.storage.get(CURSOR_KEY)).toBe("1");
    world.failing.clear();
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({});
    expect(world.recycled.map((file) => file.content)).toEqual(["v1"]);
  });
});

describe("the user saves into a cloud copy the pass has just made", () => {
  // The pass brought the cloud version down beside a file, found equal bytes and takes the copy
  // away again; the user's save lands in the copy just before it goes.
  it.each([
    {
      shape: "a file here and a new cloud file of one name and the same bytes",
      setup: (world: SyncWorld) => {
        world.write("a.txt", "same");
        world.file("a.txt", "same");
        return drive(world);
      },
    },
    {
      shape: "a cloud version compared because this computer's upload left it unknown and it was saved over since",
      setup: async (world: SyncWorld) => {
        world.write("a.txt", "mine");
        world.fail_version_reads = true;
        const driven = await in_step(world);
        world.fail_version_reads = false;
        world.change([...world.cloud.keys()].at(-1)!, { content: "mine" });
        return driven;
      },
    },
    {
      shape: "a cloud edit of the same bytes landing before this computer's edit goes up",
      setup: async (world: SyncWorld) => {
        const id = world.file("a.txt", "v1");
        const driven = await in_step(world);
        world.write("a.txt", "mine");
        at_call(world, "scan_dir", 1, () => world.change(id, { content: "mine" }));
        return driven;
      },
    },
  ])("$shape: the save is kept and goes up", async ({ setup }) => {
    const world = new SyncWorld();
    const driven = await setup(world);
    const before = world.on_command;
    world.on_command = async (cmd) => {
      await before(cmd);
      if (cmd !== "remove_file") return;
      const path = world.calls.at(-1)!.args[0] as string;
      world.write(path.slice(ROOT.length + 1), "saved into the copy");
      world.on_command = () => undefined;
    };
    await driven.pass();
    world.on_command = () => undefined;
    expect((await driven.pass()).state).toBe("done");
    expect(world.calls_of("remove_file")).not.toEqual([]);
    const local = world.local_files();
    expect(Object.values(local)).toContain("saved into the copy");
    expect(world.cloud_files()).toEqual(local);
  });
});

describe("another computer's version is never replaced unseen", () => {
  it.each([
    {
      moment: "a replacement landing there while this computer's replacement uploads",
      act: (world: SyncWorld, id: string) => {
        world.write("a.txt", "mine");
        at_call(world, "replace_sync", 1, () => world.change(id, { content: "theirs" }));
      },
      local: { "a.txt": "mine", "a (cloud copy).txt": "theirs" },
    },
    {
      moment: "a same-size edit there after the version read that follows the replacement failed",
      act: (world: SyncWorld, id: string, driven: Driven) => async () => {
        world.write("a.txt", "mine");
        at_call(world, "replace_sync", 1, () => void (world.fail_version_reads = true));
        await driven.pass();
        world.fail_version_reads = false;
        world.change(id, { content: "MINE" });
      },
      local: { "a.txt": "MINE" },
    },
    {
      moment: "a same-size edit there after this computer saved again while its replacement uploaded",
      act: (world: SyncWorld, id: string, driven: Driven) => async () => {
        world.write("a.txt", "mine");
        at_call(world, "replace_sync", 1, () => world.write("a.txt", "mine, saved again"));
        await driven.pass();
        world.on_command = () => undefined;
        world.change(id, { content: "THEM" });
      },
      local: { "a.txt": "mine, saved again", "a (cloud copy).txt": "THEM" },
    },
  ])("$moment is kept on both sides", async ({ act, local }) => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    const more = act(world, id, driven);
    if (typeof more === "function") await more();
    await driven.pass();
    world.on_command = () => undefined;
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual(local);
    expect(world.cloud_files()).toEqual(local);
  });

  it("the superseded version is named as a conflict by the pass that found it", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "mine");
    at_call(world, "replace_sync", 1, () => world.change(id, { content: "theirs" }));
    expect(await driven.pass()).toMatchObject({ message: SYNC_TEXT.conflicts(["a.txt"]), copies: ["a (cloud copy).txt"] });
  });
});

describe("a cloud file saved again between the feed read and its download", () => {
  it.each([
    { change: "deleted here", act: (world: SyncWorld) => world.remove("a.txt"), local: { "b.txt": "b" } },
    { change: "edited here", act: (world: SyncWorld) => world.write("a.txt", "edited here"), local: { "a.txt": "edited here", "b.txt": "b" } },
    { change: "left alone", act: () => undefined, local: { "a.txt": "3rd", "b.txt": "b" } },
  ])("records the version that came down: a file then $change syncs without a copy", async ({ act, local }) => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    world.file("b.txt", "b");
    const driven = await in_step(world);
    world.change(id, { content: "second" });
    at_call(world, "download_sync", 1, () => world.change(id, { content: "3rd" }));
    await driven.pass();
    world.on_command = () => undefined;
    act(world);
    expect((await driven.pass()).copies).toBeUndefined();
    await driven.pass();
    expect(world.local_files()).toEqual(local);
    expect(world.cloud_files()).toEqual(local);
  });

  it("one saved with more bytes than the feed told is left for the next pass, which reads its size", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.change(id, { content: "second" });
    at_call(world, "download_sync", 1, () => world.change(id, { content: "third, longer" }));
    expect((await driven.pass()).state).toBe("error");
    expect(world.local_files()).toEqual({ "a.txt": "v1" });
    world.on_command = () => undefined;
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "a.txt": "third, longer" });
  });
});

describe("names moved on both sides", () => {
  // `mv` away before the listing and back while the cloud edit comes down: the file is as the
  // node recorded it, but the pass has placed the edit beside it, not in it.
  it.each(["path_exists", "download_sync"])(
    "a file moved away and back here at %s keeps its bytes beside the cloud edit and goes up",
    async (moment) => {
      const world = new SyncWorld();
      const id = world.file("a.txt", "mine");
      world.file("b.txt", "b");
      const driven = await in_step(world);
      world.change(id, { content: "edit" });
      const moved = world.local("a.txt")!;
      world.remove("a.txt");
      at_call(world, moment, 1, () => void Object.assign(world.write("a.txt", moved.content), { mtime: moved.mtime }));
      await driven.pass();
      world.on_command = () => undefined;
      expect((await driven.pass()).state).toBe("done");
      const both = { "a.txt": "mine", "a (cloud copy).txt": "edit", "b.txt": "b" };
      expect(world.local_files()).toEqual(both);
      expect(world.cloud_files()).toEqual(both);
    },
  );

  it("two names swapped in the cloud are swapped here", async () => {
    const world = new SyncWorld();
    const a = world.file("a.txt", "first");
    const b = world.file("b.txt", "second");
    const driven = await in_step(world);
    world.change(a, { name: "tmp" });
    world.change(b, { name: "a.txt" });
    world.change(a, { name: "b.txt" });
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "a.txt": "second", "b.txt": "first" });
    expect(world.nodes.get("a.txt")?.remoteId).toBe(b);
    expect(world.nodes.get("b.txt")?.remoteId).toBe(a);
    await driven.pass();
    expect(world.cloud_files()).toEqual({ "a.txt": "second", "b.txt": "first" });
    expect(world.calls_of("DELETE")).toEqual([]);
  });

  it("the same rename made on both sides leaves one file on each", async () => {
    const world = new SyncWorld();
    const id = world.file("old.txt", "content");
    const driven = await in_step(world);
    world.change(id, { name: "new.txt" });
    world.remove("old.txt");
    world.write("new.txt", "content");
    await driven.pass();
    await driven.pass();
    expect(world.local_files()).toEqual({ "new.txt": "content" });
    expect(world.cloud_files()).toEqual({ "new.txt": "content" });
  });

  it("a cloud file whose name a local folder holds comes down beside it once and is not sent back", async () => {
    const world = new SyncWorld();
    world.write("Box/mine.txt", "mine");
    const driven = await in_step(world);
    world.file("Box", "cloud box");
    await driven.pass();
    await driven.pass();
    expect(world.local_files()).toEqual({ "Box/mine.txt": "mine", "Box (cloud copy)": "cloud box" });
    expect(world.cloud_files()).toEqual({ "Box/mine.txt": "mine", Box: "cloud box" });
  });
});

describe("a pass with nothing to do", () => {
  it("does not rewrite the node map", async () => {
    const world = new SyncWorld();
    for (let i = 0; i < 3; i += 1) world.file(`f${i}.txt`, "x");
    const driven = await in_step(world);
    world.node_saves = 0;
    await drive(world).pass();
    await driven.pass();
    expect(world.node_saves).toBe(0);
  });
});
