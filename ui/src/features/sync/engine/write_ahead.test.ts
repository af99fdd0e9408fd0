// A pass that ends between an act and the record of its outcome (the app killed, the sign-in
// refused, an answer lost) leaves what it was doing written down, and the next pass finishes it:
// nothing a person saved ends up only in a bin, a Trash or a version history, and nothing is sent
// twice.
import { describe, expect, it } from "vitest";
import { at_call, drive, in_step, quiet, settled, type Driven } from "./testing/run";
import { SyncWorld } from "./testing/sync_world";
import { SYNC_TEXT } from "./types";

// The app started again after a kill: a new engine with only what the old one saved.
function restarted(world: SyncWorld, driven: Driven): Driven {
  if (!world.killed) return driven;
  world.restart();
  return drive(world);
}

// Kills the app at the first call of `cmd`, before its effect or after it (the answer never seen).
function kill_at(world: SyncWorld, cmd: string, moment: "before" | "after"): void {
  at_call(world, cmd, () => (world.killed = true), moment);
}

const cloud_id = (world: SyncWorld, name: string) => [...world.cloud.values()].find((item) => item.name === name && !item.deleted)!.id;

describe("a deletion sent from here, then the file put back", () => {
  it.each([
    { end: "the app killed once the first deletion landed", arm: (world: SyncWorld) => kill_at(world, "DELETE", "after") },
    { end: "the deletion's answer lost", arm: (world: SyncWorld) => world.failing_after.set("DELETE", "network") },
  ])("($end): the file goes up again and never to the bin", async ({ arm }) => {
    const world = new SyncWorld();
    world.file("Notes.txt", "notes");
    world.file("Other.txt", "other");
    let driven = await in_step(world);
    world.rename("Notes.txt", "Moved.txt");
    world.rename("Other.txt", "Other2.txt");
    arm(world);
    await driven.pass();
    driven = restarted(world, driven);
    quiet(world);
    world.rename("Moved.txt", "Notes.txt");
    await settled(world, driven, false);
    expect(world.local_files()).toEqual({ "Notes.txt": "notes", "Other2.txt": "other" });
    expect(world.cloud_files()).toEqual(world.local_files());
    expect(world.recycled).toEqual([]);
  });
});

describe("a replacement over a save made elsewhere since the look", () => {
  // Another computer saves just before this computer's replacement; then the pass ends.
  const save_elsewhere = (world: SyncWorld, id: string, then: () => void = () => undefined) =>
    (world.on_command = (cmd) => void (cmd === "replace_sync" && (world.change(id, { content: "saved there" }), then())));

  it.each([
    {
      end: "the app killed once it landed",
      arm: (world: SyncWorld, id: string) => {
        save_elsewhere(world, id);
        world.after_command = (cmd) => void (cmd === "replace_sync" && (world.killed = true));
      },
    },
    { end: "the app killed before it landed", arm: (world: SyncWorld, id: string) => save_elsewhere(world, id, () => (world.killed = true)) },
    {
      end: "the sign-in refused while the superseded save comes down",
      arm: (world: SyncWorld, id: string) => {
        save_elsewhere(world, id);
        world.after_command = (cmd) => void (cmd === "replace_sync" && world.failing.set("download_sync", "unauthorized"));
      },
    },
  ])("($end): the other save comes down beside the file", async ({ arm }) => {
    const world = new SyncWorld();
    const id = world.file("Notes.txt", "first version");
    let driven = await in_step(world);
    world.write("Notes.txt", "saved here");
    arm(world, id);
    await driven.pass();
    driven = restarted(world, driven);
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Notes.txt": "saved here", "Notes (cloud copy).txt": "saved there" });
  });
});

describe("a probe left by a kill", () => {
  it("is taken away when it holds the local file's bytes, and never sent as a copy", async () => {
    const world = new SyncWorld();
    world.write("a.txt", "same bytes");
    world.file("a.txt", "same bytes");
    let driven = drive(world);
    kill_at(world, "download_sync", "after");
    await driven.pass();
    expect(Object.keys(world.local_files())).toContain("a (cloud copy).txt");
    driven = restarted(world, driven);
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "a.txt": "same bytes" });
  });
});

describe("a cloud version this computer could not learn", () => {
  it("after an upload: a deletion here is still sent, and the file does not come back", async () => {
    const world = new SyncWorld();
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    world.write("new.txt", "new here");
    world.fail_version_reads = true;
    await driven.pass();
    world.fail_version_reads = false;
    world.remove("new.txt");
    await driven.pass();
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "keep.txt": "keep" });
    expect(world.cloud_files()).toEqual({ "keep.txt": "keep" });
  });

  it("after a download whose version is not known: a deletion here is not sent, and the pass says why", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    world.file("keep.txt", "keep");
    const driven = await in_step(world);
    world.nodes.get("a.txt")!.remoteUpdatedAt = "";
    world.remove("a.txt");
    const status = await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(status.message).toContain(SYNC_TEXT.kept_unknown(1, "a.txt"));
    expect(cloud_id(world, "a.txt")).toBe(id);
    expect(world.local("a.txt")?.content).toBe("v1");
    await settled(world, driven);
  });
});

describe("a change that keeps the size and the modification time", () => {
  it.each([
    { record: "kept with the change time", strip: false },
    { record: "kept by an earlier version without it, then a pass", strip: true },
  ])("is sent: the change time tells it apart (a record $record)", async ({ strip }) => {
    const world = new SyncWorld();
    world.file("a.txt", "aaaa");
    const driven = await in_step(world);
    if (strip) {
      const { ctime: _c, ctimeNs: _n, ino: _i, ...old } = world.nodes.get("a.txt")!;
      world.nodes.set("a.txt", old);
      await driven.pass();
    }
    const { mtime } = world.local("a.txt")!;
    world.write("a.txt", "bbbb");
    world.touch("a.txt", mtime);
    await driven.pass();
    expect(world.cloud_files()).toEqual({ "a.txt": "bbbb" });
  });
});

describe("what the status owes", () => {
  it("a replacement whose look after it failed is said, not 'Up to date'", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "v2");
    world.after_command = (cmd) => void (cmd === "replace_sync" && (world.fail_version_reads = true));
    const status = await driven.pass();
    expect(status).toMatchObject({ state: "done", message: SYNC_TEXT.owed(1) });
    world.fail_version_reads = false;
    await settled(world, driven);
  });
});

describe("a folder renamed in the cloud", () => {
  it.each([
    { end: "the pass runs to its end", arm: () => undefined },
    { end: "the app killed once the folder moved here", arm: (world: SyncWorld) => kill_at(world, "move_sync_folder", "after") },
  ])("is renamed here, with the files in it and an edit made meanwhile ($end)", async ({ arm }) => {
    const world = new SyncWorld();
    const docs = world.folder("Docs");
    world.file("a.txt", "a", docs);
    world.file("b.txt", "b", world.folder("Sub", docs));
    let driven = await in_step(world);
    world.write("Docs/a.txt", "edited here");
    world.change(docs, { name: "Papers" });
    arm(world);
    await driven.pass();
    driven = restarted(world, driven);
    await settled(world, driven);
    expect(world.local_files()).toEqual({ "Papers/a.txt": "edited here", "Papers/Sub/b.txt": "b" });
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(world.recycled).toEqual([]);
  });
});
