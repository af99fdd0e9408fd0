import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { download_sync, upload_sync, upload_to_folder } from "../../lib/host/bridge";
import { install_fake_host, settle, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, set_token_store, token_store } from "../../lib/rest/token_store";
import { EVENT_BATCH_MS, FINISHED_ROW_MS, use_finished_rows, use_transfer_events, use_transfer_view, use_transfers, use_transfers_account } from "./use_transfers";

let host: FakeHost;
beforeEach(() => {
  host = install_fake_host();
  set_token_store(new MemoryTokenStore());
  token_store().set("tok");
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.useRealTimers();
});

// The hooks as the shell calls them, with a view of the rows.
function mount(folderId: string | null, on_upload_done = vi.fn()) {
  let renders = 0;
  const hook = renderHook(
    ({ folder }) => {
      renders += 1;
      const transfers = use_transfers();
      use_transfer_events(transfers, { folderId: folder, on_upload_done });
      use_finished_rows(transfers);
      return { ...transfers, ...use_transfer_view(transfers) };
    },
    { initialProps: { folder: folderId } },
  );
  return { ...hook, renders: () => renders };
}

const xfer = (id: string, state: string, kind = "upload") => ({ id, name: id, kind, done: 1, total: 2, state, error: null });
const emit = (payload: unknown) => act(() => host.emit("xfer-progress", payload));
const ids = (result: { current: ReturnType<typeof use_transfer_view> }) => result.current.xfers.map((row) => `${row.id}:${row.state}`);

// Registration of the listeners resolves through promises, which fake timers would hold up.
async function mounted(on_upload_done = vi.fn()) {
  const hook = mount(null, on_upload_done);
  await settle();
  vi.useFakeTimers();
  return hook;
}
const wait = (ms: number) => act(() => void vi.advanceTimersByTime(ms));

describe("finished rows", () => {
  it("a finished row leaves 5 s after the last event of any row, and the emptied dock hides", async () => {
    const { result } = await mounted();
    emit(xfer("a", "running"));
    emit(xfer("a", "done"));
    await wait(EVENT_BATCH_MS);
    // Another transfer keeps streaming: each of its events starts the 5 s again.
    for (let i = 0; i < 4; i += 1) {
      await wait(FINISHED_ROW_MS - 1_000);
      emit(xfer("b", "running"));
    }
    expect(ids(result)).toEqual(["a:done", "b:running"]);
    // Right after another event it waits for its batch, and the 5 s count from there.
    emit(xfer("b", "done"));
    await wait(EVENT_BATCH_MS);
    await wait(FINISHED_ROW_MS - 1);
    expect(ids(result)).toEqual(["a:done", "b:done"]);
    expect(result.current.state.shown).toBe(true);
    await wait(1);
    expect(ids(result)).toEqual([]);
    expect(result.current.state.shown).toBe(false);
  });

  it("failed rows stay, and keep the dock open", async () => {
    const { result } = await mounted();
    emit(xfer("a", "running"));
    emit(xfer("b", "failed"));
    emit(xfer("a", "done"));
    await wait(EVENT_BATCH_MS);
    await wait(FINISHED_ROW_MS);
    expect(ids(result)).toEqual(["b:failed"]);
    await wait(10 * FINISHED_ROW_MS);
    expect(ids(result)).toEqual(["b:failed"]);
    expect(result.current.state.shown).toBe(true);
  });

  it("after Clear finished the dock stays open with no rows", async () => {
    const { result } = await mounted();
    emit(xfer("a", "running"));
    emit(xfer("a", "done"));
    await wait(EVENT_BATCH_MS);
    act(() => result.current.clear_finished());
    await wait(10 * FINISHED_ROW_MS);
    expect(ids(result)).toEqual([]);
    expect(result.current.state.shown).toBe(true);
  });
});

describe("transfer events", () => {
  it("a flood of events goes in as a few batches, with one quiet reload per batch", async () => {
    const done = vi.fn();
    const { result, renders } = await mounted(done);
    const before = renders();
    for (let i = 0; i < 10_000; i += 1) {
      emit(xfer(`bk:s:${i}`, "running"));
      emit(xfer(`bk:s:${i}`, "done"));
    }
    await wait(EVENT_BATCH_MS);
    expect(result.current.xfers).toHaveLength(10_000);
    expect(result.current.state.running).toBe(0);
    expect(renders() - before).toBeLessThan(10);
    // The first event went in at once, alone; all the rest, with every finished upload, together.
    expect(done).toHaveBeenCalledTimes(1);
  });

  it("the shell that holds the transfers does not render again for their progress", async () => {
    let renders = 0;
    renderHook(() => {
      renders += 1;
      const transfers = use_transfers();
      use_transfer_events(transfers, { folderId: null, on_upload_done: vi.fn() });
      use_finished_rows(transfers);
    });
    await settle();
    vi.useFakeTimers();
    for (let i = 0; i < 1_000; i += 1) emit(xfer(`up:/${i}`, i % 2 ? "done" : "running"));
    await wait(EVENT_BATCH_MS);
    await wait(FINISHED_ROW_MS);
    expect(renders).toBe(1);
  });

  it("a finished upload reloads quietly; a finished download does not", async () => {
    const done = vi.fn();
    const { result } = await mounted(done);
    emit(xfer("dn:1", "done", "download"));
    expect(done).not.toHaveBeenCalled();
    await wait(EVENT_BATCH_MS);
    emit(xfer("up:/a", "running"));
    expect(result.current.state.shown).toBe(true);
    await wait(EVENT_BATCH_MS);
    emit(xfer("up:/a", "done"));
    expect(done).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["a task that panicked", "task 7 panicked with message \"boom\"", "failed"],
    ["a cancelled task", "task 7 was cancelled", "failed"],
    ["an error kind, which came with its own event", "network", "running"],
    ["a cloud file gone while it was replaced, which came with its own event", "not_found", "running"],
  ])("an awaited transfer rejected by %s leaves its row %s", async (_name, reason, state) => {
    host.handlers.upload_sync = () => {
      throw reason;
    };
    host.handlers.download_sync = host.handlers.upload_sync;
    host.handlers.upload_to_folder = host.handlers.upload_sync;
    const { result } = mount(null);
    await settle();
    emit(xfer("up:/a", "running"));
    emit(xfer("dn:f1", "running", "download"));
    emit(xfer("up:/b", "running"));
    await act(() => new Promise((resolve) => setTimeout(resolve, EVENT_BATCH_MS)));
    await act(async () => {
      await expect(upload_sync("tok", "/a", "", "a")).rejects.toBe(reason);
      await expect(download_sync("tok", "f1", "/r/dest", "/r", null)).rejects.toBe(reason);
      await expect(upload_to_folder("tok", "/b", "b", "d1")).rejects.toBe(reason);
    });
    expect(ids(result)).toEqual([`up:/a:${state}`, `dn:f1:${state}`, `up:/b:${state}`]);
  });

  it("after folder changes one drop uploads once, into the current folder", async () => {
    const { rerender } = mount(null);
    await settle();
    rerender({ folder: "d1" });
    rerender({ folder: "d2" });
    await settle();
    act(() => host.emit("lumen://drag-drop", { paths: ["/home/a.txt"] }));
    expect(host.calls_of("upload_paths")).toEqual([{ token: "tok", paths: ["/home/a.txt"], folderId: "d2" }]);
  });

  it("the overlay follows the host's drag: over shows it, leave and a drop that uploads hide it", async () => {
    const { result } = mount(null);
    await settle();
    const over = () => act(() => host.emit("lumen://drag-over", { position: { x: 5, y: 5 } }));
    over();
    expect(result.current.dragOver).toBe(true);
    act(() => host.emit("lumen://drag-leave", null));
    expect(result.current.dragOver).toBe(false);
    over();
    act(() => host.emit("lumen://drag-drop", { paths: ["/home/a.txt"] }));
    expect(result.current.dragOver).toBe(false);
  });

  it("a drop without paths or without a token uploads nothing", async () => {
    mount(null);
    await settle();
    act(() => host.emit("lumen://drag-drop", { paths: [] }));
    token_store().clear();
    act(() => host.emit("lumen://drag-drop", { paths: ["/a"] }));
    expect(host.calls_of("upload_paths")).toEqual([]);
  });
});

describe("another account", () => {
  // The hooks as the shell calls them, with the account signed in.
  async function signed_in(account: string | null, on_upload_done = vi.fn()) {
    const hook = renderHook(
      ({ who }) => {
        const transfers = use_transfers();
        use_transfer_events(transfers, { folderId: null, on_upload_done });
        use_finished_rows(transfers);
        use_transfers_account(transfers, who);
        return { ...transfers, ...use_transfer_view(transfers) };
      },
      { initialProps: { who: account } },
    );
    await settle();
    vi.useFakeTimers();
    return hook;
  }

  it("signing out empties the dock; the batch waiting then, and the last account's running transfers, never land", async () => {
    const done = vi.fn();
    const { result, rerender } = await signed_in("ann@x", done);
    emit(xfer("bk:s1", "running"));
    // These two still wait for their batch when Ann signs out.
    emit(xfer("dn:f1", "done", "download"));
    emit(xfer("up:/a", "running"));
    expect(ids(result)).toEqual(["bk:s1:running"]);
    rerender({ who: null });
    expect(ids(result)).toEqual([]);
    expect(result.current.state.shown).toBe(false);
    await wait(EVENT_BATCH_MS);
    emit(xfer("bk:s1", "running"));
    emit(xfer("up:/a", "done"));
    emit(xfer("up:/late", "running"));
    await wait(EVENT_BATCH_MS);
    expect(ids(result)).toEqual(["up:/late:running"]);
    expect(done).not.toHaveBeenCalled();
    rerender({ who: "bob@x" });
    emit(xfer("dn:f1", "running", "download"));
    await wait(EVENT_BATCH_MS);
    expect(ids(result)).toEqual(["dn:f1:running"]);
  });

  it.each<[string, (string | null)[], string[]]>([
    ["the start-up sign-in keeps the rows it finds", [null, "ann@x"], ["a:running"]],
    ["the same account again keeps them", ["ann@x", "ann@x"], ["a:running"]],
    ["another account empties the dock", ["ann@x", "bob@x"], []],
  ])("%s", async (_name, [first, ...then], rows) => {
    const { result, rerender } = await signed_in(first);
    emit(xfer("a", "running"));
    for (const who of then) rerender({ who });
    expect(ids(result)).toEqual(rows);
  });
});
