// Every send, deletion and recycling acts only on the version the pass decided from: another
// computer saving at any moment, or one failed call, never leaves a version only in a file's
// version history or in a Trash nobody emptied on purpose, and no later pass says "Up to date"
// while the sides differ.
import { describe, expect, it } from "vitest";
import { at_call, drive, in_step, quiet, settled } from "./testing/run";
import { SyncWorld } from "./testing/sync_world";
import { SYNC_TEXT } from "./types";

const cloud_id = (world: SyncWorld, name: string) => [...world.cloud.values()].find((item) => item.name === name && !item.deleted)!.id;

describe("a same-size save from another computer just after this computer's send", () => {
  it.each([
    {
      send: "a replacement",
      setup: async (world: SyncWorld) => {
        world.file("Notes.txt", "first version");
        const driven = await in_step(world);
        world.write("Notes.txt", "saved here...");
        return { driven, sent: "replace_sync" };
      },
    },
    {
      send: "a new file's upload",
      setup: async (world: SyncWorld) => {
        world.file("keep.txt", "keep");
        const driven = await in_step(world);
        world.write("Notes.txt", "saved here...");
        return { driven, sent: "upload_sync" };
      },
    },
  ])("after $send is not taken as this computer's own: theirs comes down", async ({ setup }) => {
    const world = new SyncWorld();
    const { driven, sent } = await setup(world);
    at_call(world, sent, () => world.change(cloud_id(world, "Notes.txt"), { content: "SAVED THERE.." }), "after");
    const status = await driven.pass();
    expect(status.message).toBeUndefined();
    await settled(world, driven);
    expect(world.local_files()).toMatchObject({ "Notes.txt": "SAVED THERE.." });
    expect(Object.values(world.local_files())).not.toContain("saved here...");
  });

  it("landing just before this computer's replacement stays beside it, and the copy holds their bytes", async () => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    const driven = await in_step(world);
    world.write("Notes.txt", "saved here...");
    at_call(world, "replace_sync", () => world.change(id, { content: "SAVED THERE.." }));
    expect(await driven.pass()).toMatchObject({ message: SYNC_TEXT.conflicts(["Notes.txt"]) });
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "saved here...", "Notes (cloud copy).txt": "SAVED THERE.." });
  });
});

describe("a replacement whose look at the cloud file fails", () => {
  it("waits for the next pass, which keeps what another computer saved meanwhile", async () => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    const driven = await in_step(world);
    world.write("Notes.txt", "saved here");
    at_call(world, "GET version", () => {
      world.change(id, { content: "saved there" });
      world.failing.set("GET version", new Error("Could not load version history."));
    });
    expect(await driven.pass()).toMatchObject({ state: "error", message: SYNC_TEXT.not_sent(1) });
    expect(world.calls_of("replace_sync")).toEqual([]);
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "saved here", "Notes (cloud copy).txt": "saved there" });
  });
});

describe("a replacement whose outcome cannot be looked at", () => {
  it.each([
    {
      outcome: "the look after it fails",
      fail: (world: SyncWorld) => (world.after_command = (cmd) => void (cmd === "replace_sync" && world.failing.set("GET version", new Error("Could not load version history.")))),
    },
    { outcome: "its answer is lost", fail: (world: SyncWorld) => world.failing_after.set("replace_sync", "network") },
  ])("($outcome) is looked at again, and the save it superseded is kept and named", async ({ fail }) => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    const driven = await in_step(world);
    world.write("Notes.txt", "saved here");
    world.on_command = (cmd) => void (cmd === "replace_sync" && world.change(id, { content: "saved there" }));
    fail(world);
    await driven.pass();
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "saved here", "Notes (cloud copy).txt": "saved there" });
    expect(driven.statuses.some((status) => status.message?.includes(SYNC_TEXT.conflicts(["Notes.txt"])))).toBe(true);
  });

  // The deletion here is of a file whose cloud version is not known yet: it is not sent, and the
  // cloud's version comes down again.
  it("holds the file while the look keeps failing: no deletion goes out over it", async () => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    world.write("Notes.txt", "saved here");
    world.on_command = (cmd) => void (cmd === "replace_sync" && world.change(id, { content: "saved there" }));
    world.after_command = (cmd) => void (cmd === "replace_sync" && (world.fail_version_reads = true));
    await driven.pass();
    quiet(world);
    world.remove("Notes.txt");
    const held = await driven.pass();
    expect(held.state).toBe("error");
    expect(held.message).toContain(SYNC_TEXT.not_sent(1));
    expect(held.message).toContain(SYNC_TEXT.kept_unknown(1, "Notes.txt"));
    expect(world.calls_of("DELETE")).toEqual([]);
    world.fail_version_reads = false;
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "saved here", "Notes (cloud copy).txt": "saved there", "keep.txt": "keep" });
  });
});

describe("a local deletion", () => {
  it.each([
    { change: "deleted here", act: (world: SyncWorld) => world.remove("Notes.txt"), local: { "Notes.txt": "edited there", "keep.txt": "keep" } },
    {
      change: "renamed here",
      act: (world: SyncWorld) => {
        world.write("Renamed.txt", world.local("Notes.txt")!.content);
        world.remove("Notes.txt");
      },
      local: { "Notes.txt": "edited there", "Renamed.txt": "first version", "keep.txt": "keep" },
    },
  ])("of a file $change is not sent over a cloud edit whose download failed in the same pass", async ({ act, local }) => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    act(world);
    world.change(id, { content: "edited there" });
    world.failing_downloads.add(id);
    expect(await driven.pass()).toMatchObject({ state: "error", message: SYNC_TEXT.not_downloaded(1, "Notes.txt") });
    expect(world.calls_of("DELETE")).toEqual([]);
    await settled(world, driven);
    expect(world.local_files()).toEqual(local);
  });

  it.each([
    { moment: "after the feed was read", cmd: "scan_dir", when: "before" as const },
    { moment: "just before the look at the cloud file", cmd: "path_exists", when: "after" as const },
  ])("is not sent over a cloud save made $moment: the save comes down", async ({ cmd, when }) => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    world.remove("Notes.txt");
    at_call(world, cmd, () => world.change(id, { content: "saved there" }), when);
    await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([]);
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "saved there", "keep.txt": "keep" });
  });

  it("whose look at the cloud file fails waits for the next pass", async () => {
    const world = new SyncWorld();
    world.file("Notes.txt", "first version");
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    world.remove("Notes.txt");
    world.failing.set("GET version", new Error("Could not load version history."));
    expect(await driven.pass()).toMatchObject({ state: "error", message: SYNC_TEXT.not_sent(1) });
    expect(world.calls_of("DELETE")).toEqual([]);
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "keep.txt": "keep" });
  });

  it("answered with a failure after it was done is finished by the next pass", async () => {
    const world = new SyncWorld();
    world.file("Notes.txt", "first version");
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    world.remove("Notes.txt");
    world.failing_after.set("DELETE", new Error("Could not delete."));
    await driven.pass();
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "keep.txt": "keep" });
  });
});

describe("recycling a file the cloud deleted or moved", () => {
  it.each([
    { cloud: "deleted", act: (world: SyncWorld, id: string) => world.delete_cloud(id), local: { "Notes.txt": "saved here meanwhile" } },
    {
      cloud: "renamed",
      act: (world: SyncWorld, id: string) => world.change(id, { name: "Moved.txt" }),
      local: { "Notes.txt": "saved here meanwhile", "Moved.txt": "first version" },
    },
  ])("there keeps a save made here after the listing, and sends it ($cloud)", async ({ act, local }) => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    const driven = await in_step(world);
    act(world, id);
    at_call(world, "trash_local", () => world.write("Notes.txt", "saved here meanwhile"));
    await driven.pass();
    expect(world.recycled).toEqual([]);
    await settled(world, driven);
    expect(world.local_files()).toEqual(local);
  });
});

describe("downloads", () => {
  it("two cloud saves around one download: the middle version that came down is not taken for the latest", async () => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "v1");
    const driven = await in_step(world);
    world.change(id, { content: "second" });
    at_call(world, "download_sync", () => world.change(id, { content: "middle" }));
    world.after_command = (cmd) => void (cmd === "download_sync" && world.cloud.get(id)!.content === "middle" && world.change(id, { content: "latest" }));
    await driven.pass();
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "latest" });
  });

  it("a cloud copy standing in beside a folder stays linked when the pass ends before it relists", async () => {
    const world = new SyncWorld();
    world.write("keep.txt", "keep");
    world.make_folder("Box");
    const driven = await in_step(world);
    world.file("Box", "cloud file");
    let scans = 0;
    world.on_command = (cmd) => {
      if (cmd === "scan_dir" && ++scans === 2) world.failing.set("scan_dir", "io");
    };
    expect((await driven.pass()).state).toBe("error");
    await settled(world, driven, false);
    expect(world.local_files()).toEqual({ "keep.txt": "keep", "Box (cloud copy)": "cloud file" });
    expect(world.cloud_files()).toEqual({ "keep.txt": "keep", Box: "cloud file" });
    expect(world.nodes.get("Box (cloud copy)")?.remoteId).toBe(cloud_id(world, "Box"));
  });
});

describe("a new computer", () => {
  it("never leaves a same-size save from another computer only in the version history", async () => {
    const world = new SyncWorld();
    world.write("Notes.txt", "saved here...");
    const driven = drive(world);
    at_call(world, "upload_sync", () => world.change(cloud_id(world, "Notes.txt"), { content: "SAVED THERE.." }), "after");
    await driven.pass();
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "SAVED THERE.." });
  });
});
