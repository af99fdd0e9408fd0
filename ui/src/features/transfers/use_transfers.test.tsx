import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, settle, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, set_token_store, token_store } from "../../lib/rest/token_store";
import { use_transfer_events, use_transfers } from "./use_transfers";

let host: FakeHost;
beforeEach(() => {
  host = install_fake_host();
  set_token_store(new MemoryTokenStore());
  token_store().set("tok");
});
afterEach(() => {
  cleanup();
  host.uninstall();
});

function mount(folderId: string | null, on_upload_done = vi.fn()) {
  return renderHook(
    ({ folder }) => {
      const transfers = use_transfers();
      use_transfer_events(transfers, { folderId: folder, on_upload_done });
      return transfers;
    },
    { initialProps: { folder: folderId } },
  );
}

describe("transfer events", () => {
  it("after folder changes one drop uploads once, into the current folder", async () => {
    const { rerender } = mount(null);
    await settle();
    rerender({ folder: "d1" });
    rerender({ folder: "d2" });
    await settle();
    act(() => host.emit("lumen://drag-drop", { paths: ["/home/a.txt"] }));
    expect(host.calls_of("upload_paths")).toEqual([{ token: "tok", paths: ["/home/a.txt"], folderId: "d2" }]);
  });

  it("a drop without paths or without a token uploads nothing", async () => {
    mount(null);
    await settle();
    act(() => host.emit("lumen://drag-drop", { paths: [] }));
    token_store().clear();
    act(() => host.emit("lumen://drag-drop", { paths: ["/a"] }));
    expect(host.calls_of("upload_paths")).toEqual([]);
  });

  it("a running transfer shows the dock; a finished upload reloads quietly", async () => {
    const done = vi.fn();
    const { result } = mount(null, done);
    await settle();
    act(() => host.emit("xfer-progress", { id: "up:/a", name: "a", kind: "upload", done: 1, total: 2, state: "running" }));
    expect(result.current.dockShown).toBe(true);
    act(() => host.emit("xfer-progress", { id: "up:/a", name: "a", kind: "upload", done: 2, total: 2, state: "done" }));
    expect(done).toHaveBeenCalledTimes(1);
    expect([...result.current.xfers.keys()]).toEqual(["up:/a"]);
  });
});
