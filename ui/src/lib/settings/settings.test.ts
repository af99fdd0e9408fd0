import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { install_fake_host, refuse, settle, type FakeHost } from "../host/fake_host";
import { disconnect_legacy_drive, mount_on_demand_drive, remount_on_demand_drive, stored_drive_letter, unmount_on_demand_drive } from "./drive";
import { persist_settings } from "./persist";
import { restore_settings } from "./restore";
import { forget_sync_root, load_sync_selection, read_quota, record_quota, save_sync_selection, set_sync_root } from "./sync_state";

let host: FakeHost;

beforeEach(() => {
  localStorage.clear();
  host = install_fake_host();
});
afterEach(() => host.uninstall());

const last_config = (): Record<string, string> => JSON.parse(host.calls_of("config_set").at(-1)!.data as string);

describe("persist_settings", () => {
  it("writes the mirrored keys that storage holds, in their fixed order, compactly", () => {
    localStorage.setItem("lh:vfs:letter", "L");
    localStorage.setItem("lh:sync:quota", '{"total":10,"used":2}');
    localStorage.setItem("lh:sync:root", "/home/u/Lumenhold Drive");
    localStorage.setItem("lh:theme", "dark");
    persist_settings();
    expect(host.calls_of("config_set")).toEqual([
      { data: '{"lh:sync:root":"/home/u/Lumenhold Drive","lh:sync:quota":"{\\"total\\":10,\\"used\\":2}","lh:vfs:letter":"L"}' },
    ]);
  });
});

describe("restore_settings", () => {
  it("local storage wins; a key only in the file is copied; null copies nothing", async () => {
    localStorage.setItem("lh:sync:root", "/local");
    host.handlers.config_get = () =>
      JSON.stringify({ "lh:sync:root": "/file", "lh:vfs:letter": "M", "lh:sync:selection": null, "lh:theme": "dark" });
    host.handlers.path_exists = () => true;
    await restore_settings();
    expect(localStorage.getItem("lh:sync:root")).toBe("/local");
    expect(localStorage.getItem("lh:vfs:letter")).toBe("M");
    expect(localStorage.getItem("lh:sync:selection")).toBeNull();
    expect(localStorage.getItem("lh:theme")).toBeNull();
  });

  it.each([["a rejected config_get", refuse], ["text that is not JSON", () => "{oops"], ["a JSON list", () => "[1]"]])(
    "%s restores nothing and the folder checks still run",
    async (_, reply) => {
      host.handlers.config_get = reply;
      host.handlers.existing_sync_dir = () => "/home/u/Lumenhold Drive";
      await restore_settings();
      expect(localStorage.getItem("lh:sync:root")).toBe("/home/u/Lumenhold Drive");
    },
  );

  it("a sync folder that is gone is forgotten with the sync state", async () => {
    localStorage.setItem("lh:sync:root", "/gone");
    localStorage.setItem("lh:sync:cursor", "c");
    localStorage.setItem("lh:sync:selection", '{"mode":"all"}');
    host.handlers.path_exists = () => false;
    await restore_settings();
    expect(localStorage.getItem("lh:sync:root")).toBeNull();
    expect(localStorage.getItem("lh:sync:cursor")).toBeNull();
    expect(last_config()).toEqual({ "lh:sync:selection": '{"mode":"all"}' });
  });

  it("a path check that fails keeps the folder", async () => {
    localStorage.setItem("lh:sync:root", "/maybe");
    host.handlers.path_exists = refuse;
    await restore_settings();
    expect(localStorage.getItem("lh:sync:root")).toBe("/maybe");
    expect(host.calls_of("existing_sync_dir")).toEqual([]);
  });

  it("without a root, an existing sync folder is adopted as it is, keeping the sync maps", async () => {
    localStorage.setItem("lh:sync:nodes", "{}");
    host.handlers.existing_sync_dir = () => "/home/u/Lumenhold Drive";
    await restore_settings();
    expect(localStorage.getItem("lh:sync:root")).toBe("/home/u/Lumenhold Drive");
    expect(localStorage.getItem("lh:sync:nodes")).toBe("{}");
    expect(last_config()).toEqual({ "lh:sync:root": "/home/u/Lumenhold Drive" });
  });

  it("after Stop syncing (a selection but no root) the folder left on disk is not taken up again", async () => {
    localStorage.setItem("lh:sync:selection", '{"mode":"all"}');
    host.handlers.existing_sync_dir = () => "/home/u/Lumenhold Drive";
    await restore_settings();
    expect(localStorage.getItem("lh:sync:root")).toBeNull();
    expect(host.calls_of("existing_sync_dir")).toEqual([]);
  });

  it("without a root and without a folder nothing is written", async () => {
    await restore_settings();
    expect(host.calls_of("config_set")).toEqual([]);
  });
});

describe("sync folder and selection", () => {
  it("a new folder drops the sync engine's memory and persists", () => {
    for (const key of ["lh:sync:cursor", "lh:sync:nodes", "lh:sync:folders"]) localStorage.setItem(key, "x");
    set_sync_root("/s");
    expect(["lh:sync:cursor", "lh:sync:nodes", "lh:sync:folders"].map((key) => localStorage.getItem(key))).toEqual([null, null, null]);
    expect(last_config()).toEqual({ "lh:sync:root": "/s" });
    forget_sync_root();
    expect(last_config()).toEqual({});
  });

  it("a new selection drops the cursor only", () => {
    localStorage.setItem("lh:sync:cursor", "c");
    localStorage.setItem("lh:sync:nodes", "n");
    save_sync_selection({ mode: "items", folderIds: ["a"], fileIds: [] });
    expect(localStorage.getItem("lh:sync:cursor")).toBeNull();
    expect(localStorage.getItem("lh:sync:nodes")).toBe("n");
    expect(load_sync_selection()).toEqual({ mode: "items", folderIds: ["a"], fileIds: [] });
  });

  // Storage and client.json can hold anything: text that parses into another shape is as good
  // as no selection at all.
  it.each([
    [null],
    [""],
    ["{bad"],
    ["null"],
    ["[]"],
    ['"all"'],
    ['{"mode":"some","folders":["a"]}'],
    ['{"mode":"items"}'],
    ['{"mode":"items","folderIds":"a","fileIds":[]}'],
    ['{"mode":"items","folderIds":[],"fileIds":[7]}'],
  ])("selection %j reads as all", (stored) => {
    if (stored !== null) localStorage.setItem("lh:sync:selection", stored);
    expect(load_sync_selection()).toEqual({ mode: "all" });
  });

  it("quota round trip", () => {
    record_quota(1000, 250);
    expect(read_quota()).toEqual({ total: 1000, used: 250 });
    expect(last_config()).toEqual({ "lh:sync:quota": '{"total":1000,"used":250}' });
  });

  it.each(["nope", "null", "[]", "5", '{"total":1000}', '{"total":"1000","used":250}', '{"total":1000,"used":null}', '{"total":-1,"used":0}'])(
    "stored quota %j reads as none",
    (stored) => {
      localStorage.setItem("lh:sync:quota", stored);
      expect(read_quota()).toBeNull();
    },
  );
});

describe("on-demand drive", () => {
  it("mount sends the quota, stores the letter and persists it; unmount removes it from client.json", async () => {
    record_quota(1000, 250);
    await mount_on_demand_drive("tok", "L");
    expect(host.calls_of("mount_vfs")).toEqual([{ token: "tok", letter: "L", totalBytes: 1000, usedBytes: 250 }]);
    expect(last_config()).toEqual({ "lh:sync:quota": '{"total":1000,"used":250}', "lh:vfs:letter": "L" });
    host.handlers.unmount_vfs = refuse;
    await unmount_on_demand_drive();
    expect(localStorage.getItem("lh:vfs:letter")).toBeNull();
    expect(last_config()).toEqual({ "lh:sync:quota": '{"total":1000,"used":250}' });
  });

  it("a refused mount stores nothing and reaches the caller", async () => {
    host.handlers.mount_vfs = refuse;
    await expect(mount_on_demand_drive("tok", "L")).rejects.toBe("host refused");
    expect(localStorage.getItem("lh:vfs:letter")).toBeNull();
    expect(host.calls_of("config_set")).toEqual([]);
  });

  it("remount with no usable quota sends no quota keys; a failure reaches the caller, keeps the letter and persists nothing", async () => {
    localStorage.setItem("lh:vfs:letter", "L");
    localStorage.setItem("lh:sync:quota", '{"total":"1000","used":250}');
    host.handlers.mount_vfs = refuse;
    await expect(remount_on_demand_drive("tok")).rejects.toBe("host refused");
    expect(host.calls_of("mount_vfs")).toEqual([{ token: "tok", letter: "L" }]);
    expect(localStorage.getItem("lh:vfs:letter")).toBe("L");
    expect(host.calls_of("config_set")).toEqual([]);
  });

  it.each([
    ["L", "L"],
    ["l:", "L"],
    ["", null],
    ["LM", null],
    ["L::", null],
    ["../x", null],
    ["1", null],
  ])("stored letter %j is used as %j", (text, want) => {
    expect(stored_drive_letter(text)).toBe(want);
  });

  it("remount skips a stored letter that is not one letter", async () => {
    localStorage.setItem("lh:vfs:letter", "C:\\Windows");
    await remount_on_demand_drive("tok");
    expect(host.calls_of("mount_vfs")).toEqual([]);
  });
});

describe("disconnect_legacy_drive", () => {
  it.each([
    { letter: null, mode: "winfsp", cmd: "unmount_vdrive", args: {} },
    { letter: "S", mode: "winfsp", cmd: "unmount_vdrive", args: {} },
    { letter: "S:", mode: "subst", cmd: "unmount_drive", args: { letter: "S" } },
    { letter: "S", mode: null, cmd: "unmount_drive", args: { letter: "S" } },
    { letter: "S & del", mode: null, cmd: null, args: null },
    { letter: null, mode: null, cmd: null, args: null },
  ])("letter $letter, mode $mode", async ({ letter, mode, cmd, args }) => {
    if (letter !== null) localStorage.setItem("lh:sync:driveLetter", letter);
    if (mode !== null) localStorage.setItem("lh:sync:driveMode", mode);
    host.handlers.unmount_drive = refuse;
    await disconnect_legacy_drive();
    const unmounts = host.calls.filter((call) => call.cmd.startsWith("unmount"));
    expect(unmounts).toEqual(cmd === null ? [] : [{ cmd, args }]);
    expect(localStorage.getItem("lh:sync:driveLetter")).toBeNull();
    expect(localStorage.getItem("lh:sync:driveMode")).toBeNull();
    await settle();
    expect(host.calls_of("config_set")).toEqual([{ data: "{}" }]);
  });
});
