// Ways a pass could lose the user's files or send wrong deletions, each shown by the scenario that
// would lose them.
import { describe, expect, it } from "vitest";
import { create_sync_engine } from "./engine";
import { CURSOR_KEY, SYNC_FEED_MAX_PAGES, SYNC_PAGE_SIZE, SYNC_TEXT, type SyncStatus } from "./types";
import { drive, in_step } from "./testing/run";
import { ROOT, SyncWorld } from "./testing/sync_world";

describe("local files are never overwritten or recycled unasked", () => {
  it("an untracked local file that differs from the cloud file at its path is kept, the cloud one beside it", async () => {
    const world = new SyncWorld();
    world.file("report.pdf", "cloud report");
    world.write("report.pdf", "my own report, longer");
    world.write("report (cloud copy).pdf", "an earlier copy");
    await drive(world).pass();
    expect(world.local_files()).toEqual({
      "report.pdf": "my own report, longer",
      "report (cloud copy).pdf": "an earlier copy",
      "report (cloud copy 2).pdf": "cloud report",
    });
    // Both versions are in the Drive too.
    expect(Object.values(world.cloud_files()).sort()).toEqual(["an earlier copy", "cloud report", "my own report, longer"]);
  });

  it("a disk that answers every name as taken gives up on the cloud copy instead of trying names for ever", async () => {
    const world = new SyncWorld();
    world.file("report.pdf", "cloud report");
    world.write("report.pdf", "my own report, longer");
    const deps = world.deps();
    deps.host.path_exists = async () => true;
    const statuses: SyncStatus[] = [];
    await create_sync_engine(() => deps).run_sync("T", ROOT, (status) => statuses.push(status));
    expect(statuses.at(-1)).toEqual({ state: "error", downloaded: 1, total: 1, message: SYNC_TEXT.not_downloaded(1, "report.pdf") });
    expect(world.local_files()).toEqual({ "report.pdf": "my own report, longer" });
    expect(world.calls_of("replace_sync")).toEqual([]);
  });

  it("a cloud deletion of a file edited here since the last pass keeps the edit and uploads it again", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.delete_cloud(id);
    world.write("a.txt", "edited here");
    await driven.pass();
    expect(world.recycled).toEqual([]);
    expect(world.local_files()).toEqual({ "a.txt": "edited here" });
    expect(world.cloud_files()).toEqual({ "a.txt": "edited here" });
  });

  it.each([
    ["a name with a separator", "a/b.txt", null],
    ["a name that climbs out", "..", null],
    ["a control character", "bell\u0007.txt", null],
    ["a folder named ..", "ok.txt", ".."],
  ])("%s is skipped and counted", async (_case, name, folder_name) => {
    const world = new SyncWorld();
    const parent = folder_name === null ? null : world.folder(folder_name);
    world.file(name, "x", parent);
    world.file("fine.txt", "y");
    const last = await drive(world).pass();
    expect(world.calls_of("download_sync")).toEqual([[expect.any(String), `${ROOT}/fine.txt`]]);
    expect(last).toEqual({ state: "error", downloaded: 1, total: 1, message: SYNC_TEXT.bad_names(1) });
  });

  // "\" separates nothing on Linux: a name that would climb out of the folder where it did is one
  // file in its own folder.
  it("a backslash name that would climb out elsewhere comes down as one file in its folder", async () => {
    const world = new SyncWorld();
    world.file("..\\..\\y", "x", world.folder("x"));
    expect(await drive(world).pass()).toEqual({ state: "done", downloaded: 1, total: 1 });
    expect(world.calls_of("download_sync")).toEqual([[expect.any(String), `${ROOT}/x/..\\..\\y`]]);
    expect(world.local_files()).toEqual({ "x/..\\..\\y": "x" });
  });

  it("a chain of folders 2,500 deep: the files whose path would pass the limit are skipped and counted", async () => {
    const world = new SyncWorld();
    let parent: string | null = null;
    for (let depth = 1; depth <= 2_500; depth += 1) {
      parent = world.folder(String(depth).padStart(255, "d"), parent);
      world.file("f.txt", "x", parent);
    }
    const last = await drive(world).pass();
    const bytes = (path: string) => new TextEncoder().encode(path).length;
    const made = [...world.calls_of("download_sync").map((args) => (args[1] as string).slice(ROOT.length + 1)), ...world.nodes.keys()];
    // 15 folders of 255 bytes, their separators and "f.txt" take 3,845 bytes; a 16th passes 4,096.
    expect(world.calls_of("download_sync")).toHaveLength(15);
    expect(Math.max(...made.map(bytes))).toBe(3_845);
    expect(last).toEqual({ state: "error", downloaded: 15, total: 15, message: SYNC_TEXT.bad_names(2_485) });
  });

  it("Stop syncing, a same-size edit, Turn on Sync: the edit goes up, the old cloud text stays beside it", async () => {
    const world = new SyncWorld();
    const id = world.file("Notes.md", "first text");
    await in_step(world);
    // Stop syncing drops the node map and the cursor; the file stays on disk.
    world.nodes = new Map();
    world.storage.clear();
    world.write("Notes.md", "other text");
    const last = await drive(world).pass();
    expect(world.calls_of("replace_sync")).toEqual([[id, `${ROOT}/Notes.md`, "Notes.md"]]);
    expect(world.cloud_files()["Notes.md"]).toBe("other text");
    expect(world.local_files()).toMatchObject({ "Notes.md": "other text", "Notes (cloud copy).md": "first text" });
    expect(last.state).toBe("done");
  });

  // What the listing leaves out is still on disk: a file in a skipped folder, a folder where the
  // cloud has a file, a link to a folder elsewhere. None is written over or through.
  it.each([
    ["a file in a skipped folder", "proj/.git/config", { skipped: "proj/.git", disk: { "proj/.git/config": "mine" } },
      { "proj/.git/config": "mine", "proj/.git/config (cloud copy)": "cloud" }, null],
    ["a folder of the cloud file's name", "Notes.md", { disk: { "Notes.md/inside.txt": "mine" } },
      { "Notes.md/inside.txt": "mine", "Notes (cloud copy).md": "cloud 2" }, null],
    ["a link to a folder elsewhere, with a file of that name", "linkdir/f.txt", { linked: "linkdir", disk: { "linkdir/f.txt": "outside" } },
      { "linkdir/f.txt": "outside" }, "linkdir/f.txt"],
    ["a link to a folder elsewhere, without one", "linkdir/g.txt", { linked: "linkdir", disk: { "linkdir/other": "outside" } },
      { "linkdir/other": "outside" }, "linkdir/g.txt"],
  ])("%s stays as it is", async (_case, rel, setup: { skipped?: string; linked?: string; disk: Record<string, string> }, after, unplaced) => {
    const world = new SyncWorld();
    let parent: string | null = null;
    const names = rel.split("/");
    for (const name of names.slice(0, -1)) parent = world.folder(name, parent);
    const id = world.file(names.at(-1)!, "cloud", parent);
    for (const [path, content] of Object.entries(setup.disk)) world.write(path, content);
    if (setup.skipped) world.skipped_folders.add(setup.skipped);
    if (setup.linked) world.linked_folders.add(setup.linked);
    const driven = drive(world);
    const first = await driven.pass();
    world.change(id, { content: "cloud 2" });
    await driven.pass();
    expect(world.local_files()).toMatchObject(after);
    expect(world.local_files()[rel]).toBe(setup.disk[rel]);
    expect(world.recycled).toEqual([]);
    expect(world.calls_of("DELETE")).toEqual([]);
    // A file that can never be placed is named, not only counted.
    if (unplaced) expect(first).toMatchObject({ state: "error", message: SYNC_TEXT.not_downloaded(1, unplaced) });
    else expect(first.state).toBe("done");
  });

  it("a listed path that would leave the folder is never touched", async () => {
    const world = new SyncWorld();
    const deps = world.deps();
    deps.host.scan_dir = async () => [{ relPath: "../outside.txt", absPath: "/home/u/outside.txt", size: 3, mtime: 1, mtimeNs: 0 }];
    const engine = create_sync_engine(() => deps);
    await engine.run_sync("T", ROOT, () => undefined);
    expect(world.calls_of("upload_sync")).toEqual([]);
  });
});

describe("the cloud is never told to delete what is still here", () => {
  it("files in folders the listing skips or cannot read are not missing", async () => {
    const world = new SyncWorld();
    const git = world.folder(".git");
    const locked = world.folder("Locked");
    world.file("config", "c", git);
    world.file("secret.txt", "s", locked);
    world.file("plain.txt", "p");
    world.skipped_folders.add(".git");
    world.unreadable_folders.add("Locked");
    await drive(world).pass();
    await drive(world).pass();
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(Object.keys(world.cloud_files())).toHaveLength(3);
  });

  it("a cloud rename moves the unchanged local file and re-keys its node; a later local delete deletes the live file", async () => {
    const world = new SyncWorld();
    const id = world.file("old.txt", "content");
    world.file("other.txt", "o");
    const driven = await in_step(world);
    world.change(id, { name: "new.txt" });
    await driven.pass();
    expect(world.local_files()).toEqual({ "new.txt": "content", "other.txt": "o" });
    expect(world.recycled.map((file) => file.path)).toEqual([`${ROOT}/old.txt`]);
    expect([...world.nodes.keys()].sort()).toEqual(["new.txt", "other.txt"]);
    expect(world.calls_of("DELETE")).toEqual([]);
    world.remove("new.txt");
    await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([[id]]);
  });

  it("a cloud move of a file edited here keeps both", async () => {
    const world = new SyncWorld();
    const id = world.file("old.txt", "content");
    const archive = world.folder("Archive");
    const driven = await in_step(world);
    world.change(id, { parentId: archive });
    world.write("old.txt", "edited here");
    await driven.pass();
    expect(world.local_files()).toEqual({ "Archive/old.txt": "content", "old.txt": "edited here" });
    expect(world.cloud_files()).toEqual({ "Archive/old.txt": "content", "old.txt": "edited here" });
    expect(world.calls_of("DELETE")).toEqual([]);
  });

  it("a stale duplicate node is dropped, never sent as a deletion of the live file", async () => {
    const world = new SyncWorld();
    const id = world.file("live.txt", "content");
    const driven = await in_step(world);
    world.nodes.set("stale.txt", { ...world.nodes.get("live.txt")! });
    await driven.pass();
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(world.cloud.get(id)!.deleted).toBe(false);
    expect([...world.nodes.keys()]).toEqual(["live.txt"]);
  });

  it("a file renamed and deleted in the cloud is found by its id", async () => {
    const world = new SyncWorld();
    const id = world.file("old.txt", "content");
    const driven = await in_step(world);
    world.change(id, { name: "new.txt" });
    world.delete_cloud(id);
    await driven.pass();
    expect(world.local_files()).toEqual({});
    expect(world.nodes.size).toBe(0);
  });

  it("where the disk folds case, two cloud names differing only in case are both kept and neither is deleted", async () => {
    const world = new SyncWorld({ fold_case: true });
    world.file("Notes.txt", "upper");
    world.file("notes.txt", "lower");
    const driven = drive(world);
    await driven.pass();
    await driven.pass();
    world.storage.delete(CURSOR_KEY);
    await driven.pass();
    expect(world.local_files()).toEqual({ "Notes.txt": "upper", "notes (cloud copy).txt": "lower" });
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(world.cloud_files()).toMatchObject({ "Notes.txt": "upper", "notes.txt": "lower" });
  });

  it("a file deleted and restored within one feed stays", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.delete_cloud(id);
    world.restore_cloud(id);
    await driven.pass();
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "v1" });
    expect(world.calls_of("DELETE")).toEqual([]);
    expect(world.cloud.get(id)!.deleted).toBe(false);
  });
});

describe("versions", () => {
  it("a cloud edit of the same size replaces an unchanged local file: size is no proof of content", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "aaaa");
    const driven = await in_step(world);
    world.change(id, { content: "bbbb" });
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "bbbb" });
  });

  it("a failed download leaves the cursor where it was, is reported, and is tried again", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = await in_step(world);
    const id = world.file("b.txt", "b");
    world.failing_downloads.add(id);
    const last = await driven.pass();
    expect(last).toEqual({ state: "error", downloaded: 1, total: 1, message: '"b.txt" could not be downloaded; the next sync tries again.' });
    expect(world.storage.get(CURSOR_KEY)).toBe("1");
    world.failing_downloads.clear();
    expect((await driven.pass()).state).toBe("done");
    expect(world.local_files()).toEqual({ "a.txt": "a", "b.txt": "b" });
  });

  it("a conflict whose cloud copy cannot be downloaded does not push the local version over the cloud one", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.change(id, { content: "cloud v2" });
    world.write("a.txt", "local v2");
    world.failing_downloads.add(id);
    await driven.pass();
    expect(world.calls_of("replace_sync")).toEqual([]);
    expect(world.cloud_files()).toEqual({ "a.txt": "cloud v2" });
  });

  it("this computer's own upload coming back makes no conflict copy, even when the file was edited again meanwhile", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "v2 here");
    await driven.pass();
    world.write("a.txt", "v3 here, again");
    await driven.pass();
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "v3 here, again" });
    expect(world.cloud_files()).toEqual({ "a.txt": "v3 here, again" });
  });

  it.each([
    ["a replaced file", false],
    ["a new file", true],
  ])("a same-size edit by someone else after this computer uploaded %s comes down", async (_case, fresh) => {
    const world = new SyncWorld();
    if (!fresh) world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "mine");
    await driven.pass();
    const id = [...world.cloud.values()].find((item) => item.name === "a.txt")!.id;
    world.change(id, { content: "them" });
    await driven.pass();
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "them" });
    expect(world.cloud_files()).toEqual({ "a.txt": "them" });
  });

  it("the upload's own version is not learned when the cloud file already differs from what went up", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "v1");
    const driven = await in_step(world);
    world.write("a.txt", "mine");
    // Someone saves over the file between this computer's upload and its question for the version.
    const plain = world.deps.bind(world);
    world.deps = () => {
      const deps = plain();
      const read = deps.cloud.file_versions;
      deps.cloud.file_versions = (asked) => {
        if (world.calls_of("replace_sync").length > 0) world.change(id, { content: "theirs, longer" });
        return read(asked);
      };
      return deps;
    };
    await driven.pass();
    world.deps = plain;
    await driven.pass();
    expect(world.local_files()).toEqual({ "a.txt": "theirs, longer" });
  });

  it("without the upload's version, its echo is recognised by its bytes and makes no conflict copy", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "v1");
    const driven = await in_step(world);
    // The one version read after the replacement fails.
    let after_replace = false;
    world.on_command = (cmd) => {
      world.fail_version_reads = after_replace && cmd === "GET version";
      if (cmd === "replace_sync" || cmd === "GET version") after_replace = cmd === "replace_sync";
    };
    world.write("a.txt", "v2 here");
    await driven.pass();
    world.calls.length = 0;
    expect((await driven.pass()).message).toBeUndefined();
    world.calls.length = 0;
    await driven.pass();
    expect(world.calls_of("download_sync")).toEqual([]);
    expect(world.local_files()).toEqual({ "a.txt": "v2 here" });
    expect(world.cloud_files()).toEqual({ "a.txt": "v2 here" });
  });

  it("a new file uploaded here is not downloaded again when it comes back", async () => {
    const world = new SyncWorld();
    const driven = drive(world);
    world.write("new.txt", "n");
    await driven.pass();
    world.calls.length = 0;
    await driven.pass();
    expect(world.calls_of("download_sync")).toEqual([]);
  });
});

describe("the engine as a whole", () => {
  it("a pass started while one runs stops it and waits for its end: never two at once", async () => {
    const world = new SyncWorld();
    for (let i = 0; i < 5; i += 1) world.file(`f${i}.txt`, "x");
    const engine = create_sync_engine(() => world.deps());
    const statuses: SyncStatus[] = [];
    world.on_command = () => new Promise((resolve) => setTimeout(resolve, 1));
    const first = engine.run_sync("T", ROOT, (status) => statuses.push(status));
    await new Promise((resolve) => setTimeout(resolve, 3));
    const second = engine.run_sync("T", ROOT, (status) => statuses.push(status));
    await Promise.all([first, second]);
    const ends = statuses.filter((status) => status.state !== "running");
    expect(ends).toEqual([
      { state: "done", downloaded: 0, total: 0, message: SYNC_TEXT.stopped },
      { state: "done", downloaded: 5, total: 5 },
    ]);
    // The second pass reports nothing before the first one has ended.
    expect(statuses.indexOf(ends[0]!)).toBe(statuses.findIndex((status, index) => index > 0 && status.message === SYNC_TEXT.checking) - 1);
    expect(world.local_files()).toEqual(Object.fromEntries([0, 1, 2, 3, 4].map((i) => [`f${i}.txt`, "x"])));
  });

  it("stop_sync resolves only once the pass has written its last key", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    world.file("b.txt", "b");
    const engine = create_sync_engine(() => world.deps());
    world.on_command = (cmd) => new Promise((resolve) => setTimeout(resolve, cmd === "download_sync" ? 5 : 0));
    const pass = engine.run_sync("T", ROOT, () => undefined);
    await new Promise((resolve) => setTimeout(resolve, 2));
    await engine.stop_sync();
    const written = { nodes: world.nodes, storage: new Map(world.storage) };
    await pass;
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(world.nodes).toBe(written.nodes);
    expect(world.storage).toEqual(written.storage);
    expect(engine.is_running()).toBe(false);
  });

  it("a node map that cannot be saved still ends the pass with a status", async () => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    world.fail_node_save = true;
    const last = await drive(world).pass();
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.failed });
  });

  it("a feed page that promises more without a cursor ends the pass instead of paging for ever", async () => {
    const world = new SyncWorld();
    world.scripted_pages = Array.from({ length: 50 }, () => ({ changes: [], hasMore: true }));
    const last = await drive(world).pass();
    expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.feed_failed });
    expect(world.calls_of("GET changes")).toHaveLength(1);
  });

  it.each([
    ["one change more than was asked for ends the pass before anything comes down", SYNC_PAGE_SIZE + 1, SYNC_TEXT.feed_failed, 0],
    ["as many changes as were asked for is read whole", SYNC_PAGE_SIZE, undefined, SYNC_PAGE_SIZE],
  ])("a feed page of %s", async (_case, count, message, downloads) => {
    const world = new SyncWorld();
    const change = (i: number) => ({ type: "file", op: "upsert", id: `f${i}`, name: `f${i}.txt`, size: 1, updatedAt: "u" });
    world.scripted_pages = [{ changes: Array.from({ length: count as number }, (_, i) => change(i)), hasMore: false }];
    const last = await drive(world).pass();
    if (message !== undefined) expect(last).toEqual({ state: "error", downloaded: 0, total: 0, message });
    expect(world.calls_of("download_sync")).toHaveLength(downloads as number);
  });

  it.each<[string, boolean, SyncStatus, string]>([
    ["still promising more at the bound ends the pass, its cursor not kept", true, { state: "error", downloaded: 0, total: 0, message: SYNC_TEXT.feed_endless }, "1"],
    ["ending at the bound is read whole", false, { state: "done", downloaded: 0, total: 0 }, `c${SYNC_FEED_MAX_PAGES - 1}`],
  ])("a feed of new cursors %s", async (_case, more_at_bound, status, cursor) => {
    const world = new SyncWorld();
    world.file("a.txt", "a");
    const driven = await in_step(world);
    const change = (i: number) => ({ type: "folder", op: "upsert", id: `n${i}`, name: `n${i}`, updatedAt: "u" });
    world.scripted_pages = Array.from({ length: SYNC_FEED_MAX_PAGES }, (_, i) => ({ changes: [change(i)], nextCursor: `c${i}`, hasMore: true }));
    world.scripted_pages.at(-1)!.hasMore = more_at_bound;
    expect(await driven.pass()).toEqual(status);
    expect(world.calls_of("GET changes")).toHaveLength(SYNC_FEED_MAX_PAGES);
    expect(world.storage.get(CURSOR_KEY)).toBe(cursor);
  });
});
