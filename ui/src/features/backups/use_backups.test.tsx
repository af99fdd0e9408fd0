import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, settle, type FakeHost } from "../../lib/host/fake_host";
import type { BackupStatus } from "../../lib/host/records";
import { MemoryTokenStore, set_token_store, token_store } from "../../lib/rest/token_store";
import { add_backup_folders, backup_done_body, use_backup_events, use_backup_sources, use_backups } from "./use_backups";

let host: FakeHost;
const shown: { title: string; body?: string }[] = [];
beforeEach(() => {
  host = install_fake_host({ list_backup_sources: () => [] });
  set_token_store(new MemoryTokenStore());
  token_store().set("tok");
  shown.length = 0;
  class FakeNotification {
    static permission = "granted";
    constructor(title: string, options: { body?: string }) {
      shown.push({ title, body: options.body });
    }
  }
  vi.stubGlobal("Notification", FakeNotification);
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.unstubAllGlobals();
});

const status = (state: BackupStatus["state"], uploaded: number, account = "ann@example.test"): BackupStatus => ({ id: "s1", account, state, uploaded, scanned: 9, error: null });

describe("backup status events", () => {
  it.each<[BackupStatus, string | null]>([
    [status("done", 3), "3 files backed up to your Lumenhold Drive."],
    [status("done", 1), "1 file backed up to your Lumenhold Drive."],
    [status("done", 0), null],
    [status("running", 5), null],
    [status("error", 5), null],
  ])("%j notifies with %s", async (event, body) => {
    expect(backup_done_body(event)).toBe(body);
    const { result } = renderHook(() => {
      const backups = use_backups("ann@example.test");
      use_backup_events(backups, "ann@example.test");
      return backups;
    });
    await settle();
    act(() => host.emit("backup-status", event));
    await act(settle);
    expect(shown).toEqual(body === null ? [] : [{ title: "Backup complete", body }]);
    expect(result.current.status.get("s1")).toEqual(event);
    // The sources are read again after every run that ended, not while one runs.
    expect(host.calls_of("list_backup_sources")).toHaveLength(event.state === "running" ? 0 : 1);
  });
});

// The backups page's hooks as AppShell wires them, for the account given; rerender with another.
function render_backups(account: string | null) {
  return renderHook(
    ({ account }) => {
      const backups = use_backups(account);
      use_backup_sources(backups, account);
      use_backup_events(backups, account);
      return backups;
    },
    { initialProps: { account } },
  );
}

describe("another account", () => {
  it("sees its own sources and none of the last account's run statuses; its runs go out as its", async () => {
    host.handlers.list_backup_sources = (args) => [{ id: "s1", path: "/home/a", name: "a", driveRootId: "", paused: false, lastRun: 0, fileCount: args.account === "ann@x" ? 81 : 0, byteSize: 0 }];
    const { result, rerender } = render_backups("ann@x");
    await act(settle);
    act(() => host.emit("backup-status", status("done", 81, "ann@x")));
    await act(settle);
    expect(result.current.sources[0]?.fileCount).toBe(81);
    rerender({ account: null });
    rerender({ account: "bob@x" });
    expect(result.current.status.size).toBe(0);
    await act(settle);
    expect(result.current.sources[0]?.fileCount).toBe(0);
    result.current.back_up_now();
    expect(host.calls_of("run_backups")).toEqual([{ token: "tok", account: "bob@x" }]);
  });
});

describe("a run that ends after its account signed out", () => {
  it("its statuses reach neither the signed-out window nor the next account; the next account's own do", async () => {
    const { result, rerender } = render_backups("ann@x");
    await act(settle);
    act(() => host.emit("backup-status", status("running", 0, "ann@x")));
    rerender({ account: null });
    await act(settle);
    act(() => host.emit("backup-status", status("running", 4, "ann@x")));
    rerender({ account: "bob@x" });
    await act(settle);
    const lists = host.calls_of("list_backup_sources").length;
    act(() => host.emit("backup-status", status("done", 81, "ann@x")));
    await act(settle);
    expect(result.current.status.size).toBe(0);
    expect(host.calls_of("list_backup_sources")).toHaveLength(lists);
    expect(shown).toEqual([]);

    act(() => host.emit("backup-status", status("done", 2, "bob@x")));
    await act(settle);
    expect(result.current.status.get("s1")).toEqual(status("done", 2, "bob@x"));
    expect(host.calls_of("list_backup_sources")).toHaveLength(lists + 1);
    expect(shown).toEqual([{ title: "Backup complete", body: "2 files backed up to your Lumenhold Drive." }]);
  });
});

describe("adding backup folders", () => {
  it.each<[string, string[], number | null, string, number]>([
    ["one folder", ["/home/a"], null, "Backing up folder…", 1],
    ["two folders", ["/home/a", "/home/b"], null, "Backing up 2 folders…", 1],
    ["the second of three refused: the first stays, the third is never tried", ["/home/a", "/home/b", "/home/c"], 1, "Could not add backup folder.", 0],
  ])("%s", async (_name, folders, refused, toast, fetches) => {
    let calls = 0;
    host.handlers["plugin:dialog|open"] = () => folders;
    host.handlers.add_backup_source = () => {
      if (calls++ === refused) throw "unauthorized";
      return {};
    };
    const notice = vi.fn();
    const fetch_sources = vi.fn(async () => undefined);
    await add_backup_folders(notice, "ann@example.test", fetch_sources);
    expect(host.calls_of("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: true } }]);
    expect(host.calls_of("add_backup_source")).toEqual(folders.slice(0, refused === null ? folders.length : refused + 1).map((path) => ({ token: "tok", account: "ann@example.test", path })));
    expect(notice.mock.calls).toEqual([[toast]]);
    expect(fetch_sources).toHaveBeenCalledTimes(fetches);
  });

  it("a cancelled picker or a missing token adds nothing and says nothing", async () => {
    const notice = vi.fn();
    host.handlers["plugin:dialog|open"] = () => null;
    await add_backup_folders(notice, "ann@example.test", vi.fn());
    host.handlers["plugin:dialog|open"] = () => ["/home/a"];
    token_store().clear();
    await add_backup_folders(notice, "ann@example.test", vi.fn());
    expect(host.calls_of("add_backup_source")).toEqual([]);
    expect(notice).not.toHaveBeenCalled();
  });
});
