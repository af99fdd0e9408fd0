import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { install_fake_host, refuse, settle, type FakeHost } from "../../lib/host/fake_host";
import { use_drive_figures, use_drive_state, use_free_letters, use_settings_start } from "./use_drive_state";

let host: FakeHost;
beforeEach(() => {
  localStorage.clear();
  host = install_fake_host({ config_get: () => "{}", free_drive_letters: () => ["E", "F"], vfs_cache_size: () => 42, vfs_list_pins: () => ["p1"] });
});
afterEach(() => {
  cleanup();
  host.uninstall();
});

describe("the drive state at start-up", () => {
  it("reads the folder, selection and letter only after the saved settings are back and the legacy drive is gone", async () => {
    host.handlers.config_get = () =>
      JSON.stringify({ "lh:sync:root": "/home/u/Lumenhold Drive", "lh:sync:selection": '{"mode":"items","folderIds":["d"],"fileIds":[]}', "lh:vfs:letter": "G", "lh:sync:driveLetter": "S" });
    host.handlers.path_exists = () => true;
    host.handlers.vdrive_available = () => true;
    const { result } = renderHook(() => {
      const drive = use_drive_state();
      use_settings_start(drive);
      return drive;
    });
    expect(result.current.syncRoot).toBeNull();
    await act(settle);
    expect(result.current.syncRoot).toBe("/home/u/Lumenhold Drive");
    expect(result.current.syncSelection).toEqual({ mode: "items", folderIds: ["d"], fileIds: [] });
    expect(result.current.driveLetter).toBe("G");
    expect(result.current.driveAvailable).toBe(true);
    expect(host.calls.map((call) => call.cmd).slice(0, 3)).toEqual(["config_get", "path_exists", "unmount_drive"]);
  });
});

describe("free letters and drive figures", () => {
  function mounted(route: string, user: unknown) {
    return renderHook(
      ({ route, user }) => {
        const drive = use_drive_state();
        use_free_letters(drive, route);
        use_drive_figures(drive, user, route);
        return drive;
      },
      { initialProps: { route, user } },
    );
  }

  it("letters are asked on the sync route and again when the drive letter changes there", async () => {
    const { result, rerender } = mounted("files", null);
    await act(settle);
    expect(host.calls_of("free_drive_letters")).toHaveLength(0);
    rerender({ route: "sync", user: null });
    await act(settle);
    expect(result.current.freeLetters).toEqual(["E", "F"]);
    act(() => result.current.set_drive_letter("E"));
    await act(settle);
    expect(host.calls_of("free_drive_letters")).toHaveLength(2);
    host.handlers.free_drive_letters = refuse;
    act(() => result.current.set_drive_letter(null));
    await act(settle);
    expect(result.current.freeLetters).toEqual(["E", "F"]);
  });

  it("the cache size and pins are read while signed in, at every route change", async () => {
    const { result, rerender } = mounted("files", null);
    await act(settle);
    expect(host.calls_of("vfs_cache_size")).toHaveLength(0);
    rerender({ route: "files", user: { email: "a" } });
    await act(settle);
    expect(result.current.cacheSize).toBe(42);
    expect([...result.current.pinnedIds]).toEqual(["p1"]);
    rerender({ route: "sync", user: { email: "a" } });
    await act(settle);
    expect(host.calls_of("vfs_cache_size")).toHaveLength(2);
    expect(host.calls_of("vfs_list_pins")).toHaveLength(2);
  });
});
