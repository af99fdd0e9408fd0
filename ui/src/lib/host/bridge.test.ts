import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as bridge from "./bridge";
import { on_backup_status, on_browser_auth_callback, on_window_drags, on_xfer_progress } from "./events";
import { install_fake_host, refuse, settle, type FakeHost } from "./fake_host";
import { confirm_native, notify_desktop } from "./services";

let host: FakeHost;

beforeEach(() => {
  localStorage.clear();
  host = install_fake_host();
});
afterEach(() => host.uninstall());

describe("command wrappers send exactly the host's argument keys", () => {
  const T = "tok";
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["config_get", () => bridge.config_get(), {}],
    ["config_set", () => bridge.config_set("{}"), { data: "{}" }],
    ["token_get", () => bridge.token_get(), {}],
    ["token_set", () => bridge.token_set(T), { token: T }],
    ["token_clear", () => bridge.token_clear(), {}],
    ["path_exists", () => bridge.path_exists("/p"), { path: "/p" }],
    ["existing_sync_dir", () => bridge.existing_sync_dir(), {}],
    ["default_sync_dir", () => bridge.default_sync_dir(), {}],
    ["default_sync_dir", () => bridge.default_sync_dir("b@x.com"), { account: "b@x.com" }],
    ["free_drive_letters", () => bridge.free_drive_letters(), {}],
    ["unmount_drive", () => bridge.unmount_drive("E"), { letter: "E" }],
    ["open_url", () => bridge.open_url("https://x"), { url: "https://x" }],
    ["open_path", () => bridge.open_path("/p"), { path: "/p" }],
    ["trash_local", () => bridge.trash_local("/p"), { path: "/p", expected: null }],
    ["trash_local", () => bridge.trash_local("/p", { size: 3, mtime: 9, mtimeNs: 5 }), { path: "/p", expected: { size: 3, mtime: 9, mtimeNs: 5 } }],
    ["scan_dir", () => bridge.scan_dir("/p"), { path: "/p" }],
    ["scan_documents", () => bridge.scan_documents(), {}],
    ["app_build", () => bridge.app_build(), {}],
    ["start_auth_loopback", () => bridge.start_auth_loopback(), {}],
    ["send_telemetry_ping", () => bridge.send_telemetry_ping(), {}],
    ["mount_vfs", () => bridge.mount_vfs(T, "L", 100, 40), { token: T, letter: "L", totalBytes: 100, usedBytes: 40 }],
    ["unmount_vfs", () => bridge.unmount_vfs(), {}],
    ["unmount_vdrive", () => bridge.unmount_vdrive(), {}],
    ["vfs_cache_size", () => bridge.vfs_cache_size(), {}],
    ["vfs_free_space", () => bridge.vfs_free_space(), {}],
    ["vfs_list_pins", () => bridge.vfs_list_pins(), {}],
    ["vfs_pin", () => bridge.vfs_pin(T, "f1"), { token: T, fileId: "f1" }],
    ["vfs_unpin", () => bridge.vfs_unpin("f1"), { fileId: "f1" }],
    ["upload_paths", () => bridge.upload_paths(T, ["/a"], "d1"), { token: T, paths: ["/a"], folderId: "d1" }],
    ["download_to", () => bridge.download_to(T, "f1", "/d"), { token: T, fileId: "f1", destPath: "/d" }],
    ["download_to", () => bridge.download_to(T, "f1", "/d", 5), { token: T, fileId: "f1", destPath: "/d", size: 5 }],
    [
      "download_sync",
      () => bridge.download_sync(T, "f1", "/r/d", "/r", null),
      { token: T, fileId: "f1", destPath: "/r/d", root: "/r", expected: null },
    ],
    [
      "download_sync",
      () => bridge.download_sync(T, "f1", "/r/d", "/r", { size: 3, mtime: 1_700_000_000, mtimeNs: 5 }),
      { token: T, fileId: "f1", destPath: "/r/d", root: "/r", expected: { size: 3, mtime: 1_700_000_000, mtimeNs: 5 } },
    ],
    [
      "download_sync",
      () => bridge.download_sync(T, "f1", "/r/d", "/r", null, 12, "v7"),
      { token: T, fileId: "f1", destPath: "/r/d", root: "/r", expected: null, size: 12, versionId: "v7" },
    ],
    ["remove_empty_folder", () => bridge.remove_empty_folder("/r/a", "/r"), { path: "/r/a", root: "/r" }],
    ["move_sync_folder", () => bridge.move_sync_folder("/r", "/r/a", "/r/b/a"), { root: "/r", from: "/r/a", to: "/r/b/a" }],
    ["same_content", () => bridge.same_content("/a", "/b"), { path: "/a", otherPath: "/b" }],
    ["remove_file", () => bridge.remove_file("/a"), { path: "/a", expected: null }],
    ["remove_file", () => bridge.remove_file("/a", { size: 3, mtime: 9, mtimeNs: 5 }), { path: "/a", expected: { size: 3, mtime: 9, mtimeNs: 5 } }],
    ["upload_sync", () => bridge.upload_sync(T, "/a", "r", "n"), { token: T, absPath: "/a", relDir: "r", name: "n" }],
    ["upload_to_folder", () => bridge.upload_to_folder(T, "/a", "n", "d1"), { token: T, absPath: "/a", name: "n", folderId: "d1" }],
    ["upload_to_folder", () => bridge.upload_to_folder(T, "/a", "n"), { token: T, absPath: "/a", name: "n", folderId: null }],
    ["replace_sync", () => bridge.replace_sync(T, "f1", "/a", "n"), { token: T, fileId: "f1", absPath: "/a", name: "n" }],
    [
      "download_authed_to",
      () => bridge.download_authed_to(T, "/storage/files/download-zip", "POST", '{"ids":["a"]}', "/d.zip"),
      { token: T, path: "/storage/files/download-zip", method: "POST", body: '{"ids":["a"]}', destPath: "/d.zip" },
    ],
    [
      "download_authed_to",
      () => bridge.download_authed_to(T, "https://o/v", "GET", null, "/v.txt", 9),
      { token: T, path: "https://o/v", method: "GET", body: null, destPath: "/v.txt", size: 9 },
    ],
    ["add_backup_source", () => bridge.add_backup_source(T, "a@x", "/p"), { token: T, account: "a@x", path: "/p" }],
    ["list_backup_sources", () => bridge.list_backup_sources("a@x"), { account: "a@x" }],
    ["remove_backup_source", () => bridge.remove_backup_source("b1"), { id: "b1" }],
    ["set_backup_paused", () => bridge.set_backup_paused("b1", true), { id: "b1", paused: true }],
    ["run_backups", () => bridge.run_backups(T, "a@x"), { token: T, account: "a@x" }],
  ])("%s", async (cmd, run, args) => {
    await run();
    expect(host.calls).toEqual([{ cmd, args }]);
    expect(Object.keys(host.calls[0]!.args)).toEqual(Object.keys(args));
  });

  it("upload_paths without a folder sends folderId null", async () => {
    await bridge.upload_paths(T, ["/a", "/b"]);
    expect(host.calls_of("upload_paths")).toEqual([{ token: T, paths: ["/a", "/b"], folderId: null }]);
  });

  it("mount_vfs without a known quota sends no quota keys at all", async () => {
    await bridge.mount_vfs(T, "L");
    expect(Object.keys(host.calls_of("mount_vfs")[0]!)).toEqual(["token", "letter"]);
  });

  it("download_sync answers where the host placed the bytes", async () => {
    const placed = { path: "/r/d (cloud copy)", size: 3, mtime: 1_700_000_000, mtimeNs: 5 };
    host.handlers.download_sync = () => placed;
    await expect(bridge.download_sync(T, "f1", "/r/d", "/r", null)).resolves.toEqual(placed);
  });
});

describe("wrappers that handle a rejection themselves", () => {
  it.each<[string, () => Promise<unknown>, unknown]>([
    ["config_set", () => bridge.config_set("{}"), undefined],
    ["token_get", () => bridge.token_get(), null],
    ["token_clear", () => bridge.token_clear(), undefined],
    ["path_exists", () => bridge.path_exists("/p"), true],
    ["existing_sync_dir", () => bridge.existing_sync_dir(), null],
    ["unmount_drive", () => bridge.unmount_drive("E"), undefined],
    ["send_telemetry_ping", () => bridge.send_telemetry_ping(), undefined],
    ["unmount_vfs", () => bridge.unmount_vfs(), undefined],
    ["unmount_vdrive", () => bridge.unmount_vdrive(), undefined],
    ["fp_status", () => bridge.fp_status(), { registered: false, userEnabled: false, disconnected: false, supported: false }],
  ])("%s", async (cmd, run, want) => {
    host.handlers[cmd] = refuse;
    await expect(run()).resolves.toEqual(want);
  });

  it.each([
    ["default_sync_dir", () => bridge.default_sync_dir()],
    ["open_url", () => bridge.open_url("https://x")],
    ["mount_vfs", () => bridge.mount_vfs("t", "L")],
    ["upload_sync", () => bridge.upload_sync("t", "/a", "", "n")],
  ])("%s lets the host's text through", async (cmd, run) => {
    host.handlers[cmd] = refuse;
    await expect(run()).rejects.toBe("host refused");
  });

  it.each([
    ["maps user_enabled to userEnabled", { registered: true, user_enabled: true, disconnected: false, supported: true },
      { registered: true, userEnabled: true, disconnected: false, supported: true }],
    ["answers no status when the host answers null", null,
      { registered: false, userEnabled: false, disconnected: false, supported: false }],
  ])("fp_status %s", async (_case, reply, want) => {
    host.handlers.fp_status = () => reply;
    await expect(bridge.fp_status()).resolves.toEqual(want);
  });
});

describe("vdrive_available", () => {
  it.each([
    ["an answer", () => true, true],
    ["a rejection", refuse, false],
  ])("asks once per page and keeps %s", async (_, reply, want) => {
    vi.resetModules();
    const fresh = await import("./bridge");
    host.handlers.vdrive_available = reply;
    expect(await fresh.vdrive_available()).toBe(want);
    host.handlers.vdrive_available = () => !want;
    expect(await fresh.vdrive_available()).toBe(want);
    expect(host.calls_of("vdrive_available")).toHaveLength(1);
  });
});

describe("plugin calls", () => {
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["plugin:app|version", () => bridge.app_version(), {}],
    ["plugin:dialog|save", () => bridge.dialog_save({ defaultPath: "a.txt" }), { options: { defaultPath: "a.txt" } }],
    ["plugin:autostart|enable", () => bridge.autostart_enable(), {}],
    ["plugin:webview|set_webview_zoom", () => bridge.set_webview_zoom(1.15), { label: "main", value: 1.15 }],
    ["plugin:window|close", () => bridge.window_close(), { label: "main" }],
  ])("%s", async (cmd, run, args) => {
    await run();
    expect(host.calls).toEqual([{ cmd, args }]);
  });

  it.each([
    [null, []],
    ["/one", ["/one"]],
    [["/a", "/b"], ["/a", "/b"]],
  ])("dialog_open turns %j into a list", async (reply, want) => {
    host.handlers["plugin:dialog|open"] = () => reply;
    expect(await bridge.dialog_open({ directory: true, multiple: true })).toEqual(want);
    expect(host.calls_of("plugin:dialog|open")).toEqual([{ options: { directory: true, multiple: true } }]);
  });
});

describe("confirm_native", () => {
  it.each([
    { options: "Delete?", reply: "Yes", want: true, buttons: "YesNo" },
    { options: "Delete?", reply: "No", want: false, buttons: "YesNo" },
    { options: "Delete?", reply: "Ok", want: false, buttons: "YesNo" },
    { options: { title: "T", kind: "warning" }, reply: "Yes", want: true, buttons: "YesNo" },
    { options: { title: "T", okLabel: "Remove" }, reply: "Remove", want: true, buttons: { OkCancelCustom: ["Remove", "No"] } },
    { options: { title: "T", cancelLabel: "Keep" }, reply: "Yes", want: true, buttons: { OkCancelCustom: ["Yes", "Keep"] } },
  ])("$options answered $reply gives $want", async ({ options, reply, want, buttons }) => {
    host.handlers["plugin:dialog|message"] = () => reply;
    expect(await confirm_native("Move it?", options)).toBe(want);
    const sent = host.calls_of("plugin:dialog|message")[0]!;
    expect(sent.message).toBe("Move it?");
    expect(sent.title).toBe(typeof options === "string" ? options : options.title);
    expect(sent.buttons).toEqual(buttons);
  });

  it("a failing dialog rejects", async () => {
    host.handlers["plugin:dialog|message"] = refuse;
    await expect(confirm_native("Q", "T")).rejects.toBe("host refused");
  });
});

describe("notify_desktop", () => {
  function fake_notification(permission: NotificationPermission, answer: NotificationPermission) {
    const shown: { title: string; body?: string }[] = [];
    const Fake = vi.fn(function (this: unknown, title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body });
    }) as unknown as typeof Notification;
    Object.assign(Fake, { permission, requestPermission: vi.fn(async () => answer) });
    vi.stubGlobal("Notification", Fake);
    return { shown, Fake };
  }
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    { permission: "granted", plugin: false, answer: "denied", shows: true, asks: false },
    { permission: "denied", plugin: true, answer: "denied", shows: false, asks: true },
    { permission: "default", plugin: true, answer: "denied", shows: true, asks: false },
    { permission: "default", plugin: false, answer: "granted", shows: true, asks: true },
    { permission: "default", plugin: false, answer: "denied", shows: false, asks: true },
  ] as const)("permission $permission, plugin $plugin, answer $answer", async ({ permission, plugin, answer, shows, asks }) => {
    host.handlers["plugin:notification|is_permission_granted"] = () => plugin;
    const { shown, Fake } = fake_notification(permission, answer);
    await notify_desktop("Backup complete", "3 files");
    expect(shown).toEqual(shows ? [{ title: "Backup complete", body: "3 files" }] : []);
    expect((Fake.requestPermission as ReturnType<typeof vi.fn>).mock.calls.length > 0).toBe(asks);
  });

  it("swallows every failure", async () => {
    host.handlers["plugin:notification|is_permission_granted"] = refuse;
    fake_notification("default", "granted");
    await expect(notify_desktop("t", "b")).resolves.toBeUndefined();
  });
});

describe("listeners", () => {
  it.each<[string, (handler: (payload: unknown) => void) => Promise<() => void>, unknown]>([
    ["xfer-progress", on_xfer_progress as never, { id: "x1", done: 5 }],
    ["backup-status", on_backup_status as never, { running: true }],
    ["browser-auth-callback", on_browser_auth_callback as never, "http://127.0.0.1:5/?code=c&state=s"],
  ])("%s hands on the payload only, until unsubscribed", async (event, subscribe, payload) => {
    const seen: unknown[] = [];
    const stop = await subscribe((received) => seen.push(received));
    host.emit(event, payload);
    stop();
    host.emit(event, payload);
    expect(seen).toEqual([payload]);
  });

  it("a drag over, a leave and a drop each reach their own handler; a drop carries every path", async () => {
    const seen: string[] = [];
    const stop = await on_window_drags({
      over: () => seen.push("over"),
      leave: () => seen.push("leave"),
      drop: (paths) => seen.push(`drop ${paths.join("|")}`),
    });
    host.emit("lumen://drag-over", { position: { x: 1, y: 1 } });
    host.emit("lumen://drag-leave", null);
    host.emit("lumen://drag-drop", { paths: ["/a", "/b c"], position: { x: 1, y: 1 } });
    stop();
    host.emit("lumen://drag-over", { position: { x: 1, y: 1 } });
    host.emit("lumen://drag-drop", { paths: ["/late"] });
    await settle();
    expect(seen).toEqual(["over", "leave", "drop /a|/b c"]);
  });

  it.each(["lumen://drag-over", "lumen://drag-leave", "lumen://drag-drop"])(
    "when subscribing to %s fails, the drop subscription fails and leaves no listener behind",
    async (failing) => {
      const bridge_of_host = window.__lumen!;
      const listen = bridge_of_host.listen;
      bridge_of_host.listen = (event, handler) => (event === failing ? Promise.reject("listen refused") : listen(event, handler));
      const drops: string[][] = [];
      const handlers = { over: () => undefined, leave: () => undefined, drop: (paths: string[]) => void drops.push(paths) };
      await expect(on_window_drags(handlers)).rejects.toBe("listen refused");
      await settle();
      host.emit("lumen://drag-drop", { paths: ["/a"] });
      expect(drops).toEqual([]);
    },
  );
});
