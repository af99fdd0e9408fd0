import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, refuse, settle, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, set_token_store, token_store } from "../../lib/rest/token_store";
import { use_toast } from "../../app/use_toast";
import { create_sync_engine, type SyncEngine } from "./engine/engine";
import type { SyncDeps, SyncIntent, SyncNode, SyncSelection, SyncStatus } from "./engine/types";
import { ROOT, SyncWorld } from "./engine/testing/sync_world";
import { SyncPage, type SyncPageProps } from "./SyncPage";
import { ended_when, scope_summary, status_line } from "./sync_texts";
import { use_drive_state } from "./use_drive_state";
import { PROGRESS_SHOW_MS, sync_page_props, use_sync } from "./use_sync";

let host: FakeHost;
let browse_calls: (string | null)[];
let listings: Record<string, unknown>;

beforeEach(() => {
  localStorage.clear();
  host = install_fake_host({
    default_sync_dir: () => ROOT,
    fp_status: () => ({ registered: false, user_enabled: false, disconnected: false, supported: false }),
  });
  set_token_store(new MemoryTokenStore());
  token_store().set("tok");
  browse_calls = [];
  listings = {};
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const folder = new URL(url).searchParams.get("folderId");
      browse_calls.push(folder);
      return new Response(JSON.stringify(listings[folder ?? ""] ?? { folders: [], files: [] }));
    }),
  );
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.unstubAllGlobals();
});

describe("texts", () => {
  it.each<[SyncStatus | null, string, string]>([
    [{ state: "running", downloaded: 3, total: 10 }, "Working 3 of 10…", "muted"],
    [{ state: "running", downloaded: 0, total: 0, message: "Checking for changes…" }, "Checking for changes…", "muted"],
    [{ state: "error", downloaded: 0, total: 0 }, "Something went wrong", "red"],
    [{ state: "error", downloaded: 0, total: 0, message: "Sync failed." }, "Sync failed.", "red"],
    [{ state: "done", downloaded: 2, total: 2, message: "Removed 2 files from this computer (kept in your Lumenhold Drive)." }, "Removed 2 files from this computer (kept in your Lumenhold Drive).", "muted"],
    [{ state: "done", downloaded: 0, total: 0, message: "Stopped." }, "Stopped.", "muted"],
    [{ state: "done", downloaded: 2, total: 2 }, "Up to date", "brand"],
    // Both versions kept is no failure, but it is no plain "Up to date" either.
    [{ state: "done", downloaded: 1, total: 1, message: "1 conflict: a.txt — both versions are kept.", copies: ["a (cloud copy).txt"] }, "1 conflict: a.txt — both versions are kept.", "amber"],
    // Nothing watches the folder: without a pass since the start, nothing is claimed; after one,
    // the status says when it looked.
    [null, "Sync now to check for changes", "muted"],
    // A status names cloud files: they are shown as names are.
    [{ state: "error", downloaded: 1, total: 1, message: '"rep\u200B.pdf" could not be downloaded.' }, '"rep\uFFFD.pdf" could not be downloaded.', "red"],
  ])("status %j reads %s", (progress, text, tone) => expect(status_line(progress)).toEqual({ text, tone }));

  it("a pass that ended says when it looked: the time today, with the date on another day", () => {
    const today = new Date();
    today.setHours(9, 5, 0, 0);
    expect(status_line({ state: "done", downloaded: 0, total: 0, endedAt: today.getTime() })).toEqual({ text: expect.stringMatching(/^Up to date as of 9:05\b/), tone: "brand" });
    expect(ended_when(new Date(2025, 0, 3, 9, 5).getTime(), today.getTime())).toMatch(/2025/);
  });

  it.each<[SyncSelection, string]>([
    [{ mode: "all" }, "Everything in your Lumenhold Drive"],
    [{ mode: "items", folderIds: [], fileIds: [] }, "Nothing selected yet"],
    [{ mode: "items", folderIds: ["a", "b"], fileIds: ["c"] }, "2 folders · 1 file"],
    [{ mode: "items", folderIds: ["a"], fileIds: [] }, "1 folder"],
    [{ mode: "items", folderIds: [], fileIds: ["c", "d"] }, "2 files"],
  ])("scope %j reads %s", (selection, text) => expect(scope_summary(selection)).toBe(text));
});

const noop = () => undefined;
function page(props: Partial<SyncPageProps> = {}) {
  const all: SyncPageProps = {
    signedIn: true,
    root: ROOT,
    progress: null,
    freeLetters: ["E", "F"],
    realDrive: true,
    vfsLetter: null,
    cacheSize: 0,
    selection: { mode: "all" },
    onTurnOnSync: noop,
    onChangeWhatSyncs: noop,
    onSyncNow: noop,
    onCancel: noop,
    onStopSyncing: noop,
    onOpenFolder: noop,
    onShowCopies: noop,
    onTurnOn: noop,
    onTurnOff: noop,
    onFreeUpSpace: noop,
    onOpenDrive: noop,
    ...props,
  };
  return render(<SyncPage {...all} />);
}

describe("what the page shows", () => {
  it("signed out, only the sign-in line, whatever is stored", () => {
    page({ signedIn: false });
    expect(document.body.textContent).toBe("Sign in to set up sync.");
  });

  it("without a folder, the set-up chooser", () => {
    page({ root: null });
    expect(screen.getByText("Set up your Lumenhold Drive")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Turn on Sync" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
  });

  // The drive lives apart from sync: stopping sync, or never setting it up, must not hide a
  // mounted drive from the only place that turns it off.
  it.each([
    ["no folder, a drive that can be turned on", { root: null }, "Not turned on"],
    ["no folder, a drive on", { root: null, vfsLetter: "D" }, "On in ~/Lumenhold Drives/D"],
    ["a folder, a drive on where none could be turned on now", { realDrive: false, vfsLetter: "D" }, "On in ~/Lumenhold Drives/D"],
    ["a folder, no drive possible", { realDrive: false }, null],
    ["no folder, no drive possible", { root: null, realDrive: false }, null],
  ])("the drive card with %s", (_, props: Partial<SyncPageProps>, card) => {
    page(props);
    expect(screen.queryByText("Browse your whole Drive", { exact: false }) !== null).toBe(card !== null);
    if (card !== null) screen.getByText(card);
    expect(screen.queryByRole("button", { name: "Turn off" }) !== null).toBe(props.vfsLetter !== undefined);
  });

  it("speaks of this computer, never of a PC, in every state of the page", () => {
    for (const props of [{ root: null }, {}, { progress: { state: "running" as const, downloaded: 1, total: 2 } }]) {
      const { unmount } = page(props);
      expect(document.body.textContent).not.toMatch(/\bPC\b/);
      unmount();
    }
  });

  it("with a folder, its card with status and scope; Cancel replaces Sync now while a pass runs", () => {
    const { rerender } = page({ progress: { state: "running", downloaded: 3, total: 10 }, selection: { mode: "items", folderIds: ["a", "b"], fileIds: ["c"] } });
    expect(screen.getByTitle(ROOT).textContent).toBe(ROOT);
    expect(screen.getByText("Working 3 of 10…").className).toContain("sync-status-muted");
    expect(screen.getByText(/2 folders · 1 file/)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Sync now" })).toBeNull();
    rerender(<SyncPage {...({} as SyncPageProps)} signedIn root={ROOT} progress={null} freeLetters={[]} realDrive={false} vfsLetter={null} cacheSize={0} selection={{ mode: "all" }} onTurnOnSync={noop} onChangeWhatSyncs={noop} onSyncNow={noop} onCancel={noop} onStopSyncing={noop} onOpenFolder={noop} onShowCopies={noop} onTurnOn={noop} onTurnOff={noop} onFreeUpSpace={noop} onOpenDrive={noop} />);
    expect(screen.getByRole("button", { name: "Sync now" })).toBeTruthy();
    expect(screen.queryByText(/Browse your whole Drive/)).toBeNull();
  });

  it("Change what syncs opens the chooser with Save and Cancel; Cancel closes it", () => {
    page();
    fireEvent.click(screen.getByRole("button", { name: "Change what syncs" }));
    expect(screen.getByRole("button", { name: "Save" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.getByRole("button", { name: "Sync now" })).toBeTruthy();
  });
});

describe("the chooser and its tree", () => {
  it("Only what I choose keeps the confirm disabled until something is ticked, and hands the ids", async () => {
    listings[""] = { folders: [{ id: "d1", name: "Work" }], files: [{ id: "f1", name: "a.txt" }] };
    const chosen: SyncSelection[] = [];
    page({ root: null, onTurnOnSync: (selection) => chosen.push(selection) });
    fireEvent.click(screen.getByLabelText(/Only what I choose/));
    const confirm = screen.getByRole("button", { name: "Turn on Sync" }) as HTMLButtonElement;
    expect(confirm.disabled).toBe(true);
    await act(settle);
    fireEvent.click(screen.getByLabelText(/a\.txt/));
    expect(confirm.disabled).toBe(false);
    fireEvent.click(confirm);
    expect(chosen).toEqual([{ mode: "items", folderIds: [], fileIds: ["f1"] }]);
  });

  it("loads each level once per expand, shows Empty, and ticks do not cascade", async () => {
    listings[""] = { folders: [{ id: "d1", name: "Work" }], files: [] };
    listings.d1 = { folders: [], files: [{ id: "f9", name: "inner.txt" }] };
    listings.d2 = { folders: [], files: [] };
    page({ root: null, selection: { mode: "items", folderIds: [], fileIds: [] } });
    expect(screen.getByText("Loading…")).toBeTruthy();
    await act(settle);
    expect(browse_calls).toEqual([null]);
    fireEvent.click(screen.getByLabelText(/Work/, { selector: "input" }));
    fireEvent.click(screen.getByRole("button", { name: "Expand Work" }));
    await act(settle);
    expect(browse_calls).toEqual([null, "d1"]);
    expect((screen.getByLabelText(/inner\.txt/) as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Collapse Work" }));
    fireEvent.click(screen.getByRole("button", { name: "Expand Work" }));
    await act(settle);
    expect(browse_calls).toEqual([null, "d1", "d1"]);
    listings[""] = { folders: [], files: [] };
    cleanup();
    page({ root: null, selection: { mode: "items", folderIds: [], fileIds: [] } });
    await act(settle);
    expect(screen.getByText("Empty")).toBeTruthy();
  });
});

describe("the on-demand drive card", () => {
  it("Turn on stays disabled until a letter is chosen", () => {
    const letters: string[] = [];
    page({ onTurnOn: (letter) => letters.push(letter) });
    const turn_on = screen.getByRole("button", { name: "Turn on" }) as HTMLButtonElement;
    expect(turn_on.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Folder"), { target: { value: "F" } });
    fireEvent.click(turn_on);
    expect(letters).toEqual(["F"]);
  });

  it.each([
    [0, "Files download the moment you open them.", false],
    [3 * 1024 * 1024, "Using 3.0 MB on this computer for opened files.", true],
  ])("with a cache of %i bytes: %s", (cacheSize, meta, free_button) => {
    page({ vfsLetter: "E", cacheSize });
    expect(screen.getByText("On in ~/Lumenhold Drives/E")).toBeTruthy();
    expect(screen.getByText(meta)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Free up space" }) !== null).toBe(free_button);
    expect(screen.getByRole("button", { name: "Turn off" })).toBeTruthy();
  });
});

// The page as AppShell wires it: its drive state, the sync actions and the toast region.
function Shell({ engine, account = ME, on_signed_out = noop, overrides = {}, on_render = noop }: { engine: SyncEngine; account?: string | null; on_signed_out?: () => void; overrides?: Partial<SyncPageProps>; on_render?: () => void }) {
  on_render();
  const toast = use_toast();
  const drive = use_drive_state();
  const sync = use_sync(drive, toast.notice, { account, on_signed_out }, engine);
  return (
    <>
      <SyncPage {...sync_page_props(drive, sync, true)} realDrive {...overrides} />
      <div data-testid="toast">{toast.text}</div>
      <div data-testid="synced">{[...sync.syncedIds].join(",")}</div>
    </>
  );
}

const ME = "me@example.com";
// A folder set up earlier by this account.
function own_root(account = ME): void {
  localStorage.setItem("lh:sync:root", ROOT);
  localStorage.setItem("lh:sync:owners", JSON.stringify({ [ROOT]: account }));
}

const toast_text = () => screen.getByTestId("toast").textContent;
const config = () => JSON.parse(host.calls_of("config_set").at(-1)!.data as string) as Record<string, string>;

describe("the actions", () => {
  it("Turn on Sync saves the selection, sets the folder and downloads the Drive", async () => {
    const world = new SyncWorld();
    const id = world.file("a.txt", "a");
    render(<Shell engine={create_sync_engine(() => world.deps())} />);
    expect(screen.getByTestId("synced").textContent).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Turn on Sync" }));
    await act(settle);
    expect(localStorage.getItem("lh:sync:root")).toBe(ROOT);
    expect(config()).toMatchObject({ "lh:sync:root": ROOT, "lh:sync:selection": '{"mode":"all"}' });
    expect(world.local_files()).toEqual({ "a.txt": "a" });
    expect(screen.getByText(/^Up to date as of /)).toBeTruthy();
    // My files tells the files the folder now holds from those it does not.
    expect(screen.getByTestId("synced").textContent).toBe(id);
    fireEvent.click(screen.getByRole("button", { name: "Stop syncing" }));
    await act(settle);
    expect(screen.getByTestId("synced").textContent).toBe("");
  });

  it("a pass over many files renders the window a few times, not once for each file, and ends on its final status", async () => {
    // The clock stands still: every report of the pass comes within the same moment.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const world = new SyncWorld();
    for (let n = 0; n < 40; n++) world.file(`f${n}.txt`, "x");
    // Each download answers in a task of its own, as the host's replies do; the eleventh waits
    // for the test.
    let downloads = 0;
    let go_on: () => void = noop;
    const gate = new Promise<void>((resolve) => (go_on = resolve));
    world.on_command = async (cmd) => {
      if (cmd !== "download_sync") return;
      await new Promise((resolve) => setImmediate(resolve));
      if (++downloads === 11) await gate;
    };
    let renders = 0;
    const engine = create_sync_engine(() => world.deps());
    render(<Shell engine={engine} on_render={() => (renders += 1)} />);
    const before = renders;
    fireEvent.click(screen.getByRole("button", { name: "Turn on Sync" }));
    const next_task = () => act(() => new Promise<void>((resolve) => setImmediate(resolve)));
    for (let turn = 0; turn < 1000 && downloads < 11; turn++) await next_task();
    // The latest report of a pass still running shows once the wait is over.
    act(() => void vi.advanceTimersByTime(PROGRESS_SHOW_MS));
    expect(screen.getByText("Downloading 10 of 40…")).toBeTruthy();
    go_on();
    for (let turn = 0; turn < 1000 && engine.is_running(); turn++) await next_task();
    vi.useRealTimers();
    expect(Object.keys(world.local_files())).toHaveLength(40);
    expect(screen.getByText(/^Up to date as of /)).toBeTruthy();
    expect(renders - before).toBeLessThan(10);
  });

  it("a pass that kept both versions says so, and Show reveals the first cloud copy in the file manager", async () => {
    own_root();
    const world = new SyncWorld();
    world.file("Notes.md", "cloud text");
    world.write("Notes.md", "local text");
    render(<Shell engine={create_sync_engine(() => world.deps())} />);
    expect(screen.queryByRole("button", { name: "Show" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await act(settle);
    expect(screen.getByText("1 conflict: Notes.md — both versions are kept.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    expect(host.calls_of("reveal")).toEqual([{ path: `${ROOT}/Notes (cloud copy).md` }]);
  });

  it("No to Change what syncs keeps the selection, its summary and the folder as they were", async () => {
    own_root();
    const stored = '{"mode":"items","folderIds":["d1","d2"],"fileIds":["f1"]}';
    localStorage.setItem("lh:sync:selection", stored);
    host.handlers["plugin:dialog|message"] = () => "No";
    const world = new SyncWorld();
    render(<Shell engine={create_sync_engine(() => world.deps())} />);
    fireEvent.click(screen.getByRole("button", { name: "Change what syncs" }));
    fireEvent.click(screen.getByLabelText(/Everything in my Lumenhold Drive/));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(settle);
    expect(host.calls_of("plugin:dialog|message")[0]).toMatchObject({ title: "Change what syncs", kind: "warning" });
    expect(screen.getByText(/2 folders · 1 file/)).toBeTruthy();
    expect(localStorage.getItem("lh:sync:selection")).toBe(stored);
    expect(world.calls).toEqual([]);
  });

  it("Change what syncs during a slow pass stops it first: never two passes at once", async () => {
    own_root();
    host.handlers["plugin:dialog|message"] = () => "Yes";
    const world = new SyncWorld();
    const keep = world.folder("Keep");
    for (let i = 0; i < 4; i += 1) world.file(`f${i}.txt`, "x", keep);
    let open_passes = 0;
    let most = 0;
    world.on_command = async (cmd) => {
      if (cmd === "scan_dir") most = Math.max(most, open_passes);
      await new Promise((resolve) => setTimeout(resolve, 2));
    };
    const engine = create_sync_engine(() => world.deps());
    const counting: SyncEngine = {
      ...engine,
      run_sync: async (...args) => {
        open_passes += 1;
        try {
          await engine.run_sync(...args);
        } finally {
          open_passes -= 1;
        }
      },
      exclusive: (action) => engine.exclusive((run) => action(async (...args) => {
        open_passes += 1;
        try {
          await run(...args);
        } finally {
          open_passes -= 1;
        }
      })),
    };
    listings[""] = { folders: [{ id: keep, name: "Keep" }], files: [] };
    render(<Shell engine={counting} />);
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await new Promise((resolve) => setTimeout(resolve, 5));
    fireEvent.click(screen.getByRole("button", { name: "Change what syncs" }));
    fireEvent.click(screen.getByLabelText(/Only what I choose/));
    await act(settle);
    fireEvent.click(screen.getByRole("checkbox", { name: /Keep/ }));
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(async () => {
      while (world.calls_of("scan_dir").length < 3 || engine.is_running()) await new Promise((resolve) => setTimeout(resolve, 5));
    });
    expect(most).toBe(1);
    expect(localStorage.getItem("lh:sync:selection")).toBe(JSON.stringify({ mode: "items", folderIds: [keep], fileIds: [] }));
    expect(Object.keys(world.local_files()).sort()).toEqual(["Keep/f0.txt", "Keep/f1.txt", "Keep/f2.txt", "Keep/f3.txt"]);
  });

  it("Stop syncing during a pass shows the chooser at once and forgets the folder once the pass has stopped", async () => {
    own_root();
    const world = new SyncWorld();
    world.file("a.txt", "a");
    world.file("b.txt", "b");
    world.on_command = () => new Promise((resolve) => setTimeout(resolve, 3));
    const engine = create_sync_engine(() => world.deps());
    render(<Shell engine={engine} />);
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await new Promise((resolve) => setTimeout(resolve, 4));
    fireEvent.click(screen.getByRole("button", { name: "Stop syncing" }));
    expect(screen.getByText("Set up your Lumenhold Drive")).toBeTruthy();
    expect(localStorage.getItem("lh:sync:root")).toBe(ROOT);
    await act(async () => {
      while (engine.is_running() || localStorage.getItem("lh:sync:root") !== null) await new Promise((resolve) => setTimeout(resolve, 3));
    });
    const writes = world.calls.length;
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(world.calls.length).toBe(writes);
    expect(screen.getByText("Set up your Lumenhold Drive")).toBeTruthy();
  });

  it("a mount shows the folder it is on and mirrors the letter to client.json; a refused one says so", async () => {
    const engine = create_sync_engine(() => new SyncWorld().deps());
    own_root();
    render(<Shell engine={engine} overrides={{ freeLetters: ["E"] }} />);
    host.handlers.mount_vfs = refuse;
    fireEvent.change(screen.getByLabelText("Folder"), { target: { value: "E" } });
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await act(settle);
    expect(toast_text()).toBe("Could not mount the on-demand drive.");
    expect(screen.getByText("Not turned on")).toBeTruthy();
    host.handlers.mount_vfs = () => null;
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await act(settle);
    expect(screen.getByText("On in ~/Lumenhold Drives/E")).toBeTruthy();
    expect(config()["lh:vfs:letter"]).toBe("E");
    host.handlers.open_path = () => null;
    fireEvent.click(screen.getByRole("button", { name: "Open" }));
    await act(settle);
    expect(host.calls.filter((c) => c.cmd === "open_path").map((c) => c.args)).toEqual([{ path: "E:" }]);
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    await act(settle);
    expect(screen.getByText("Not turned on")).toBeTruthy();
    expect(config()["lh:vfs:letter"]).toBeUndefined();
  });

  it.each([
    [2048, "Freed 2.0 KB on this computer."],
    [0, "Nothing to free up."],
  ])("Free up space that frees %i bytes says %s and rereads the cache size", async (freed, text) => {
    own_root();
    localStorage.setItem("lh:vfs:letter", "E");
    host.handlers.vfs_free_space = () => freed;
    host.handlers.vfs_cache_size = () => 0;
    render(<Shell engine={create_sync_engine(() => new SyncWorld().deps())} overrides={{ cacheSize: 4096 }} />);
    fireEvent.click(screen.getByRole("button", { name: "Free up space" }));
    await act(settle);
    expect(toast_text()).toBe(text);
    expect(host.calls_of("vfs_cache_size")).toHaveLength(1);
  });
});

describe("one account's folder", () => {
  const OTHER = "other@example.com";
  const THEIRS = `${ROOT} (${OTHER})`;

  // An engine that records the folder of every pass and reports as the given status.
  function recording(status: SyncStatus = { state: "done", downloaded: 0, total: 0 }) {
    const roots: string[] = [];
    const engine = create_sync_engine(() => new SyncWorld().deps());
    const run: SyncEngine["run_sync"] = async (_token, root, on_status) => {
      roots.push(root);
      on_status(status);
    };
    return { roots, engine: { ...engine, run_sync: run, exclusive: (action) => engine.exclusive(() => action(run)) } as SyncEngine };
  }

  it("another account is asked to set up again, from everything, and gets a folder of its own", async () => {
    own_root();
    localStorage.setItem("lh:sync:selection", '{"mode":"items","folderIds":["d1"],"fileIds":[]}');
    localStorage.setItem("lh:sync:cursor", "7");
    host.handlers.default_sync_dir = (args) => (args.account ? `${ROOT} (${String(args.account)})` : ROOT);
    const { roots, engine } = recording();
    render(<Shell engine={engine} account={OTHER} />);
    expect(screen.getByText("Set up your Lumenhold Drive")).toBeTruthy();
    expect((screen.getByLabelText(/Everything in my Lumenhold Drive/) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Turn on Sync" }));
    await act(settle);
    expect(roots).toEqual([THEIRS]);
    expect(host.calls_of("default_sync_dir")).toEqual([{}, { account: OTHER }]);
    expect(localStorage.getItem("lh:sync:cursor")).toBeNull();
    expect(config()["lh:sync:owners"]).toBe(JSON.stringify({ [ROOT]: ME, [THEIRS]: OTHER }));
  });

  it.each([
    ["a folder kept before accounts were recorded", () => localStorage.setItem("lh:sync:root", ROOT), ME],
    ["this account's folder, once signed out", () => own_root(), null],
  ])("%s is not shown", (_case, store, account) => {
    store();
    render(<Shell engine={recording().engine} account={account} />);
    expect(screen.queryByRole("button", { name: "Sync now" })).toBeNull();
  });

  it("the first account back finds the plain folder again", async () => {
    localStorage.setItem("lh:sync:root", THEIRS);
    localStorage.setItem("lh:sync:owners", JSON.stringify({ [ROOT]: ME, [THEIRS]: OTHER }));
    const { roots, engine } = recording();
    render(<Shell engine={engine} />);
    fireEvent.click(screen.getByRole("button", { name: "Turn on Sync" }));
    await act(settle);
    expect(roots).toEqual([ROOT]);
    expect(host.calls_of("default_sync_dir")).toEqual([{}]);
  });

  it("a pass still running for one account stops when another signs in", async () => {
    own_root();
    const world = new SyncWorld();
    for (let i = 0; i < 5; i += 1) world.file(`f${i}.txt`, "x");
    world.on_command = () => new Promise((resolve) => setTimeout(resolve, 3));
    const engine = create_sync_engine(() => world.deps());
    const { rerender } = render(<Shell engine={engine} />);
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await new Promise((resolve) => setTimeout(resolve, 5));
    rerender(<Shell engine={engine} account={OTHER} />);
    await act(async () => {
      while (engine.is_running()) await new Promise((resolve) => setTimeout(resolve, 3));
    });
    expect(world.calls_of("download_sync").length).toBeLessThan(5);
    expect(screen.getByText("Set up your Lumenhold Drive")).toBeTruthy();
  });

  // The engine's memory in the page's storage, the node map kept under its own key, as the app
  // keeps it by name; the world the passes work on is the one set up for the signed-in account.
  function storage_memory(): SyncDeps["memory"] {
    return {
      get: (key) => localStorage.getItem(key),
      set: (key, text) => localStorage.setItem(key, text),
      load_nodes: async () => new Map(JSON.parse(localStorage.getItem("lh:sync:nodes") ?? "[]") as [string, SyncNode][]),
      save_nodes: async (nodes) => localStorage.setItem("lh:sync:nodes", JSON.stringify([...nodes])),
      load_intents: async () => JSON.parse(localStorage.getItem("lh:sync:nodes:intents") ?? "[]") as SyncIntent[],
      save_intents: async (intents) => localStorage.setItem("lh:sync:nodes:intents", JSON.stringify(intents)),
    };
  }

  it.each([
    ["turned on in this version", () => fireEvent.click(screen.getByRole("button", { name: "Turn on Sync" }))],
    ["kept by an earlier version", () => fireEvent.click(screen.getByRole("button", { name: "Sync now" })), own_root],
  ])("each account finds its sync as it left it when it signs in again: %s", async (_case, start, stored = () => undefined) => {
    stored();
    host.handlers.default_sync_dir = (args) => (args.account ? `${ROOT} (${String(args.account)})` : ROOT);
    const mine = new SyncWorld();
    mine.file("a.txt", "a");
    let world = mine;
    const engine = create_sync_engine(() => ({ ...world.deps(), memory: storage_memory() }));
    const { rerender } = render(<Shell engine={engine} />);
    await act(settle);
    start();
    await act(settle);
    expect(mine.local_files()).toEqual({ "a.txt": "a" });
    const cursor = localStorage.getItem("lh:sync:cursor");

    world = new SyncWorld();
    rerender(<Shell engine={engine} account={OTHER} />);
    await act(settle);
    fireEvent.click(screen.getByRole("button", { name: "Turn on Sync" }));
    await act(settle);
    expect(localStorage.getItem("lh:sync:root")).toBe(THEIRS);

    world = mine;
    mine.calls.length = 0;
    rerender(<Shell engine={engine} />);
    await act(settle);
    expect(screen.getByText(ROOT)).toBeTruthy();
    expect(localStorage.getItem("lh:sync:cursor")).toBe(cursor);
    expect(JSON.parse(config()["lh:sync:accounts"]!)).toEqual({ [OTHER]: { root: THEIRS, selection: '{"mode":"all"}' } });
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await act(settle);
    expect(mine.calls_of("download_sync")).toEqual([]);
    expect(mine.calls_of("GET changes")).toEqual([[cursor, 500]]);
    expect(mine.calls_of("scan_dir")).toEqual([[ROOT]]);
  });

  it("a pass that finds the sign-in refused signs the shell out", async () => {
    own_root();
    const on_signed_out = vi.fn();
    const { engine } = recording({ state: "error", downloaded: 0, total: 0, message: "x", signedOut: true });
    render(<Shell engine={engine} on_signed_out={on_signed_out} />);
    fireEvent.click(screen.getByRole("button", { name: "Sync now" }));
    await act(settle);
    expect(on_signed_out).toHaveBeenCalledTimes(1);
  });
});
