import { act, cleanup, fireEvent, render, renderHook, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, refuse, type FakeHost } from "../lib/host/fake_host";
import { report_slow_action_settled } from "../lib/rest/slow_action";
import { MemoryTokenStore, set_token_store } from "../lib/rest/token_store";
import { NOT_REMEMBERED_TEXT } from "../features/sign-in/use_session";
import { AppShell } from "./AppShell";
import { ErrorBoundary } from "./ErrorBoundary";
import { use_navigation } from "./use_navigation";
import { TOAST_MS, use_toast, use_toast_timer } from "./use_toast";

type Reply = { status?: number; body: unknown; delay?: number };
type Routes = Record<string, (url: URL, auth: string | null) => Reply>;

let host: FakeHost;
let fetch_mock: ReturnType<typeof vi.fn>;
let routes: Routes;

const listing = (...names: string[]) => ({ folders: [], files: names.map((name, i) => ({ id: `f${i}`, name, size: 1, createdAt: "", starred: false, shared: false })) });

function serve(url: string, init?: RequestInit): Promise<Response> {
  const parsed = new URL(url);
  const path = parsed.pathname.replace(/^\/api/, "");
  const route = routes[path];
  const reply = route ? route(parsed, new Headers(init?.headers).get("Authorization")) : { status: 404, body: { message: "nope" } };
  const response = () => new Response(JSON.stringify(reply.body), { status: reply.status ?? 200 });
  if (!reply.delay) return Promise.resolve(response());
  return new Promise((done) => setTimeout(() => done(response()), reply.delay));
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  host = install_fake_host({ token_get: () => "tok" });
  set_token_store(new MemoryTokenStore());
  routes = {
    "/auth/me": () => ({ body: { email: "ann@example.test", name: "Ann" } }),
    "/auth/desktop/refresh": () => ({ status: 201, body: { token: "tok2" } }),
    "/storage/browse": () => ({ body: listing("root.txt") }),
    "/storage/search": (url) => ({ body: listing(`hit ${url.searchParams.get("q")}`) }),
    "/storage/usage": () => ({ body: { used: 1, limit: 10 } }),
    "/storage/breakdown": () => ({ body: { used: 1, byType: [] } }),
  };
  fetch_mock = vi.fn((url: string, init?: RequestInit) => serve(url, init));
  vi.stubGlobal("fetch", fetch_mock);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  host.uninstall();
});

// Replies and host answers settle outside the faked timers.
async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 20; i++) await new Promise((done) => setImmediate(done));
  });
}

async function advance(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  await flush();
}

const requests = (path: string) =>
  fetch_mock.mock.calls.map(([url]) => new URL(url as string)).filter((url) => url.pathname.endsWith(path));

async function start_signed_in(): Promise<void> {
  render(<AppShell />);
  await flush();
  expect(screen.getByText("ann@example.test")).toBeTruthy();
  await advance(200);
}

describe("AppShell start-up", () => {
  it.each([
    ["with a name", { email: "ann@example.test", name: "Ann" }, ["Ann", "ann@example.test"]],
    ["without one", { email: "ann@example.test" }, ["ann@example.test"]],
    ["with an empty one", { email: "ann@example.test", name: "" }, ["ann@example.test"]],
  ])("an account %s shows its email once", async (_case, me, lines) => {
    routes["/auth/me"] = () => ({ body: me });
    render(<AppShell />);
    await flush();
    expect([...document.querySelectorAll(".account .who > span")].map((line) => line.textContent)).toEqual(lines);
  });

  it("a stored token signs in, refreshes once and loads My files", async () => {
    await start_signed_in();
    expect(screen.getByText("root.txt")).toBeTruthy();
    expect(requests("/auth/desktop/refresh")).toHaveLength(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a 401 on the refresh shows the shell signed out with the sign-in dialog", async () => {
    routes["/auth/desktop/refresh"] = () => ({ status: 401, body: { message: "Unauthorized" } });
    render(<AppShell />);
    await flush();
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
    expect(screen.queryByText("ann@example.test")).toBeNull();
    expect(screen.getByText("Sign in to see your Lumenhold Drive.")).toBeTruthy();
  });
});

describe("a session the service ends", () => {
  it("a call refused for its token signs the shell out and asks for the remembered email's password", async () => {
    localStorage.setItem("lh:si:email", "ann@example.test");
    await start_signed_in();
    routes["/storage/browse"] = () => ({ status: 401, body: { message: "Unauthorized" } });
    fireEvent.click(screen.getByTitle("Refresh"));
    await advance(0);
    const dialog = screen.getByRole("dialog", { name: "Sign in" });
    expect((dialog.querySelector("input[type=email]") as HTMLInputElement).value).toBe("ann@example.test");
    expect(screen.queryByText("ann@example.test", { selector: ".who-email" })).toBeNull();
    expect(screen.getByText("Sign in to see your Lumenhold Drive.")).toBeTruthy();
    expect(screen.getByRole("status").textContent).not.toContain("Unauthorized");
    expect(host.calls_of("token_clear")).toHaveLength(1);
  });

  it("a listing sent just before the start-up renewal revoked its token is sent again, unnoticed", async () => {
    // The renewal answers only after the first listing went out with the old token.
    routes["/auth/desktop/refresh"] = () => ({ status: 201, body: { token: "tok2" }, delay: 300 });
    routes["/storage/browse"] = (_url, auth) => (auth === "Bearer tok2" ? { body: listing("root.txt") } : { status: 401, body: { message: "Unauthorized" } });
    await start_signed_in();
    await advance(300);
    expect(screen.getByText("root.txt")).toBeTruthy();
    expect(screen.getByText("ann@example.test")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe("");
  });
});

describe("sign-in", () => {
  it("when the credential store refuses the token, the session goes on and the user is told", async () => {
    host.handlers.token_get = () => null;
    host.handlers.token_set = () => {
      throw "No credential store is reachable.";
    };
    routes["/auth/desktop/login"] = () => ({ status: 201, body: { token: "secret-token", user: { email: "ann@example.test" } } });
    render(<AppShell />);
    await flush();
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.test" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pass" } });
    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[1]!);
    await flush();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status").textContent).toBe(NOT_REMEMBERED_TEXT);
    await advance(200);
    expect(screen.getByText("root.txt")).toBeTruthy();
    expect(JSON.stringify({ ...localStorage })).not.toContain("secret-token");
  });
});

describe("list loads", () => {
  it("five keystrokes 100 ms apart make one search, 200 ms after the last", async () => {
    await start_signed_in();
    const box = screen.getByPlaceholderText("Search your Lumenhold Drive");
    for (const typed of ["r", "re", "rep", "repo", "repor"]) {
      fireEvent.change(box, { target: { value: typed } });
      await advance(100);
    }
    expect(requests("/storage/search")).toHaveLength(0);
    await advance(99);
    expect(requests("/storage/search")).toHaveLength(0);
    await advance(1);
    expect(requests("/storage/search").map((url) => url.searchParams.get("q"))).toEqual(["repor"]);
    expect(screen.getByText("Results for “repor”")).toBeTruthy();
    expect(screen.getByText("hit repor")).toBeTruthy();
  });

  it.each([
    { delay: 150, spinner_at_180: false },
    { delay: 400, spinner_at_180: true },
  ])("a load answering after $delay ms shows Loading… at 180 ms: $spinner_at_180", async ({ delay, spinner_at_180 }) => {
    await start_signed_in();
    routes["/storage/search"] = () => ({ body: listing("slow"), delay });
    fireEvent.change(screen.getByPlaceholderText("Search your Lumenhold Drive"), { target: { value: "x" } });
    await advance(200);
    await advance(179);
    expect(screen.queryByText("Loading…")).toBeNull();
    await advance(1);
    expect(screen.queryByText("Loading…") !== null).toBe(spinner_at_180);
    await advance(delay);
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(screen.getByText("slow")).toBeTruthy();
  });

  it("a slow list shows as soon as it answers, not when the usage figures follow", async () => {
    await start_signed_in();
    routes["/storage/search"] = () => ({ body: listing("slow"), delay: 400 });
    routes["/storage/usage"] = () => ({ body: { used: 1, limit: 10 }, delay: 2_000 });
    fireEvent.change(screen.getByPlaceholderText("Search your Lumenhold Drive"), { target: { value: "x" } });
    await advance(200 + 180);
    expect(screen.getByText("Loading…")).toBeTruthy();
    await advance(220);
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(screen.getByText("slow")).toBeTruthy();
  });

  it("quiet reloads asked for while a load is on its way fold into one after it", async () => {
    await start_signed_in();
    let served = 0;
    routes["/storage/browse"] = () => ({ body: listing(`reply ${++served}`), delay: 300 });
    const before = requests("/storage/browse").length;
    for (let i = 0; i < 5; i++) {
      act(() => void window.dispatchEvent(new Event("focus")));
      await advance(50);
    }
    expect(requests("/storage/browse")).toHaveLength(before + 1);
    await advance(300);
    expect(screen.getByText("reply 1")).toBeTruthy();
    expect(requests("/storage/browse")).toHaveLength(before + 2);
    await advance(300);
    expect(screen.getByText("reply 2")).toBeTruthy();
    await advance(1_000);
    expect(requests("/storage/browse")).toHaveLength(before + 2);
  });

  it("an action reported slow loads the view again once it settles", async () => {
    await start_signed_in();
    const before = requests("/storage/browse").length;
    act(() => report_slow_action_settled());
    await advance(0);
    expect(requests("/storage/browse")).toHaveLength(before + 1);
  });

  it("a superseded load's late reply is dropped", async () => {
    await start_signed_in();
    routes["/storage/search"] = () => ({ body: listing("stale hit"), delay: 1_000 });
    const box = screen.getByPlaceholderText("Search your Lumenhold Drive");
    fireEvent.change(box, { target: { value: "old" } });
    await advance(200);
    routes["/storage/browse"] = () => ({ body: listing("fresh.txt") });
    fireEvent.click(screen.getByRole("button", { name: "Back to My files" }));
    await advance(200);
    expect(screen.getByText("fresh.txt")).toBeTruthy();
    await advance(1_000);
    expect(screen.queryByText("stale hit")).toBeNull();
    expect(screen.getByText("fresh.txt")).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
  });

  it("a failed reload keeps the rows it had; a failed new listing shows its text in the list", async () => {
    await start_signed_in();
    routes["/storage/browse"] = () => ({ status: 500, body: { message: "Browse is down" } });
    fireEvent.click(screen.getByTitle("Refresh"));
    await advance(0);
    expect(screen.getByRole("status").textContent).toBe("Browse is down");
    expect(screen.getByText("root.txt")).toBeTruthy();

    routes["/storage/search"] = () => ({ status: 500, body: { message: "Search is down" } });
    fireEvent.change(screen.getByPlaceholderText("Search your Lumenhold Drive"), { target: { value: "x" } });
    await advance(200);
    expect(screen.getByRole("status").textContent).toBe("Search is down");
    expect(screen.queryByText("root.txt")).toBeNull();
    expect(screen.getByRole("alert").textContent).toContain("Search is down");
    routes["/storage/search"] = () => ({ body: listing("found") });
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await advance(0);
    expect(screen.getByText("found")).toBeTruthy();
  });

  it("a listing with malformed records shows the others instead of the error screen", async () => {
    const good = listing("good.txt").files[0];
    routes["/storage/browse"] = () => ({
      body: { folders: [{ id: "d", name: null }, 7], files: [good, { ...good, id: "x", name: null }, { ...good, id: "y", mimeType: 4 }, { ...good, id: "" }] },
    });
    render(
      <ErrorBoundary>
        <AppShell />
      </ErrorBoundary>,
    );
    await flush();
    await advance(200);
    expect(screen.getByText("good.txt")).toBeTruthy();
    expect(screen.getAllByRole("row")).toHaveLength(2);
    expect(screen.queryByText("Something went wrong on this screen.")).toBeNull();
  });

  it("a search that finds nothing says so", async () => {
    await start_signed_in();
    routes["/storage/search"] = () => ({ body: { folders: [], files: [] } });
    fireEvent.change(screen.getByPlaceholderText("Search your Lumenhold Drive"), { target: { value: "zzz" } });
    await advance(200);
    expect(screen.getByText("No results")).toBeTruthy();
    expect(screen.queryByText("This folder is empty")).toBeNull();
  });
});

describe("Refresh", () => {
  it("reads File requests again, which load_list does not", async () => {
    routes["/file-requests"] = () => ({ body: [] });
    await start_signed_in();
    fireEvent.click(screen.getByRole("button", { name: "File requests" }));
    await advance(200);
    expect(requests("/file-requests")).toHaveLength(1);
    fireEvent.click(screen.getByTitle("Refresh"));
    await advance(0);
    expect(requests("/file-requests")).toHaveLength(2);
  });
});

describe("storage figures", () => {
  it("a flood of finished uploads reads usage and breakdown at most once a second, and once after it", async () => {
    await start_signed_in();
    await advance(2_000);
    const before = { usage: requests("/storage/usage").length, breakdown: requests("/storage/breakdown").length };
    routes["/storage/usage"] = () => ({ body: { used: 5, limit: 10 } });
    // 30 files finish over 3 s, one batch of events every 100 ms.
    for (let i = 0; i < 30; i++) {
      act(() => host.emit("xfer-progress", { id: `u${i}`, name: `f${i}`, kind: "upload", done: 1, total: 1, state: "done", error: null }));
      await advance(100);
    }
    await advance(2_000);
    const usage = requests("/storage/usage").length - before.usage;
    expect(usage).toBeGreaterThanOrEqual(3);
    expect(usage).toBeLessThanOrEqual(5);
    expect(requests("/storage/breakdown").length - before.breakdown).toBe(usage);
    expect(screen.getByText("5 B")).toBeTruthy();
  });

  it("a file the drive sent reads them once, without opening the transfers dock", async () => {
    await start_signed_in();
    await advance(2_000);
    const before = { usage: requests("/storage/usage").length, breakdown: requests("/storage/breakdown").length };
    routes["/storage/usage"] = () => ({ body: { used: 7, limit: 10 } });
    const sent = { id: "dr:docs\\plan.txt", name: "plan.txt", kind: "upload", done: 10, total: 10, state: "done", error: null };
    act(() => host.emit("xfer-progress", sent));
    await advance(2_000);
    expect(requests("/storage/usage").length - before.usage).toBe(1);
    expect(requests("/storage/breakdown").length - before.breakdown).toBe(1);
    expect(screen.getByText("7 B")).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Transfers" })).toBeNull();
  });
});

describe("a change of folder", () => {
  const work = { id: "d1", name: "Work", shared: false, createdAt: "" };
  const upload_button = () => screen.getByRole("button", { name: "Upload" }) as HTMLButtonElement;

  async function open_work(reply: Reply): Promise<void> {
    routes["/storage/browse"] = (url) => (url.searchParams.get("folderId") === "d1" ? reply : { body: { folders: [work], files: listing("root.txt").files } });
    await start_signed_in();
    fireEvent.click(screen.getByRole("button", { name: "Work" }));
  }

  it("shows none of the last folder's rows and adds nothing until the new listing arrives", async () => {
    await open_work({ body: listing("inside.txt"), delay: 1_000 });
    expect(screen.queryByText("root.txt")).toBeNull();
    expect(screen.queryByRole("checkbox", { name: "Select all" })).toBeNull();
    expect(upload_button().disabled).toBe(true);
    expect((screen.getByRole("button", { name: "New folder" }) as HTMLButtonElement).disabled).toBe(true);
    await advance(200 + 1_000);
    expect(screen.getByText("inside.txt")).toBeTruthy();
    expect(upload_button().disabled).toBe(false);
    expect((screen.getByRole("button", { name: "New folder" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("a failed listing stays in the list, and nothing is added to the folder it could not show", async () => {
    await open_work({ status: 500, body: { message: "Browse is down" } });
    await advance(200);
    expect(screen.getByRole("alert").textContent).toContain("Browse is down");
    expect(screen.queryByText("root.txt")).toBeNull();
    expect(upload_button().disabled).toBe(true);
  });

  it("a search typed in a folder names each result's own folder in the rail", async () => {
    await open_work({ body: listing("inside.txt") });
    await advance(200);
    const top = { id: "t", name: "top.txt", folderId: null, size: 1, createdAt: "", starred: false, shared: false };
    routes["/storage/search"] = () => ({ body: { folders: [], files: [top] } });
    fireEvent.change(screen.getByPlaceholderText("Search your Lumenhold Drive"), { target: { value: "top" } });
    await advance(200);
    fireEvent.click(screen.getByText("top.txt"));
    expect(within(screen.getByRole("complementary", { name: "Details" })).getByText("In").nextElementSibling?.textContent).toBe("My files");
  });

  it("a type filter set on My files hides nothing in Trash, which has no filter", async () => {
    const files = [
      { id: "p", name: "plan.pdf", mimeType: "application/pdf", size: 1, createdAt: "", starred: false, shared: false },
      { id: "n", name: "notes.txt", mimeType: "text/plain", size: 1, createdAt: "", starred: false, shared: false },
    ];
    routes["/storage/browse"] = () => ({ body: { folders: [], files } });
    routes["/storage/trash"] = () => ({ body: { folders: [], files } });
    await start_signed_in();
    fireEvent.change(screen.getByTitle("Filter files by type"), { target: { value: "pdf" } });
    expect(screen.queryByText("notes.txt")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Trash" }));
    await advance(200);
    expect(screen.getByText("notes.txt")).toBeTruthy();
    expect(screen.getByText("plan.pdf")).toBeTruthy();
  });
});

describe("Trash", () => {
  it("the rail's Restore restores the one selected file", async () => {
    const file = { id: "p", name: "plan.pdf", size: 1, createdAt: "", updatedAt: "2026-12-01T09:30:00Z", starred: false, shared: false };
    routes["/storage/trash"] = () => ({ body: { folders: [], files: [file] } });
    routes["/storage/files/p/restore"] = () => ({ body: file });
    await start_signed_in();
    fireEvent.click(screen.getByRole("button", { name: "Trash" }));
    await advance(200);
    fireEvent.click(screen.getByText("plan.pdf"));
    fireEvent.click(within(screen.getByRole("complementary", { name: "Details" })).getByRole("button", { name: "Restore" }));
    await flush();
    expect(requests("/storage/files/p/restore")).toHaveLength(1);
    expect(screen.getByText("Restored “plan.pdf”.")).toBeTruthy();
  });
});

describe("keys on the selected item", () => {
  const rail = () => screen.queryByRole("complementary", { name: "Details" });

  it("Escape clears the selection; Enter previews the file, whose Right shows the next one", async () => {
    routes["/storage/browse"] = () => ({ body: listing("a.txt", "b.txt") });
    await start_signed_in();
    fireEvent.click(screen.getByText("a.txt"));
    expect(rail()).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(rail()).toBeNull();
    fireEvent.click(screen.getByText("a.txt"));
    fireEvent.keyDown(document.body, { key: "Enter" });
    fireEvent.keyDown(screen.getByRole("dialog", { name: "Preview of a.txt" }), { key: "ArrowRight" });
    expect(screen.getByRole("dialog", { name: "Preview of b.txt" })).toBeTruthy();
  });

  it("F2 selects the file's name without its extension", async () => {
    routes["/storage/browse"] = () => ({ body: listing("report.final.pdf") });
    await start_signed_in();
    fireEvent.click(screen.getByText("report.final.pdf"));
    fireEvent.keyDown(document.body, { key: "F2" });
    const field = screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement;
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, "report.final".length]);
  });
});

describe("on-demand drive", () => {
  it("the first load remounts the stored drive once; a refusal shows the fixed text, not the host's", async () => {
    localStorage.setItem("lh:vfs:letter", "L");
    host.handlers.mount_vfs = refuse;
    await start_signed_in();
    expect(host.calls_of("mount_vfs").map((args) => args.letter)).toEqual(["L"]);
    expect(screen.getByRole("status").textContent).toBe("Could not mount the on-demand drive.");
    fireEvent.click(screen.getByTitle("Refresh"));
    await advance(200);
    expect(host.calls_of("mount_vfs")).toHaveLength(1);
    expect(localStorage.getItem("lh:vfs:letter")).toBe("L");
  });

  it("a drive turned on during the session is never mounted again by the start-up remount", async () => {
    host.handlers.free_drive_letters = () => ["E"];
    host.handlers.vdrive_available = () => true;
    host.handlers.path_exists = () => true;
    localStorage.setItem("lh:sync:root", "/home/ann/Lumenhold Drive");
    localStorage.setItem("lh:sync:owners", JSON.stringify({ "/home/ann/Lumenhold Drive": "ann@example.test" }));
    // The page asks once whether drives work at all; a fresh page asks this test's host.
    vi.resetModules();
    const fresh = await import("./AppShell");
    const tokens = await import("../lib/rest/token_store");
    tokens.set_token_store(new tokens.MemoryTokenStore());
    render(<fresh.AppShell />);
    await flush();
    await advance(200);
    fireEvent.click(screen.getByRole("button", { name: "Sync" }));
    await advance(200);
    fireEvent.change(screen.getByLabelText("Folder"), { target: { value: "E" } });
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    await flush();
    expect(screen.getByText("On in ~/Lumenhold Drives/E")).toBeTruthy();
    // The next storage read is where the start-up remount used to fire.
    fireEvent.click(screen.getByRole("button", { name: "My files" }));
    await advance(2_000);
    expect(host.calls_of("mount_vfs").map((args) => args.letter)).toEqual(["E"]);
    expect(host.calls_of("unmount_vfs")).toHaveLength(0);
  });
});

describe("sign-out", () => {
  it("unmounts, clears the token, empties the list and opens the dialog; the route stays", async () => {
    await start_signed_in();
    fireEvent.click(screen.getByRole("button", { name: "Trash" }));
    routes["/storage/trash"] = () => ({ body: { files: [], folders: [] } });
    await advance(200);
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await flush();
    expect(host.calls.map((call) => call.cmd).filter((cmd) => ["unmount_vfs", "token_clear"].includes(cmd))).toEqual([
      "unmount_vfs",
      "token_clear",
    ]);
    expect(screen.getByRole("dialog", { name: "Sign in" })).toBeTruthy();
    expect(screen.getAllByRole("button", { name: "Sign in" })).toHaveLength(2);
    expect(screen.getAllByText("Trash").length).toBeGreaterThan(0);
  });
});

describe("a drive on at sign-out", () => {
  it("comes back at the next sign-in, as it does at the next start", async () => {
    localStorage.setItem("lh:vfs:letter", "L");
    await start_signed_in();
    expect(host.calls_of("mount_vfs").map((args) => args.letter)).toEqual(["L"]);
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await flush();
    expect(host.calls_of("unmount_vfs")).toHaveLength(1);
    expect(localStorage.getItem("lh:vfs:letter")).toBe("L");
    await advance(2_000);
    expect(host.calls_of("mount_vfs")).toHaveLength(1); // nothing mounts while signed out

    routes["/auth/desktop/login"] = () => ({ status: 201, body: { token: "tok-again", user: { email: "ann@example.test" } } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: "ann@example.test" } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pass" } });
    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[1]!);
    await flush();
    await advance(2_000);
    expect(host.calls_of("mount_vfs").map((args) => args.letter)).toEqual(["L", "L"]);
  });
});

describe("another account signing in", () => {
  const work = { id: "d1", name: "Work", shared: false, createdAt: "" };
  const figures = () => document.querySelector(".sm-used")?.textContent ?? null;

  async function sign_in_as(email: string): Promise<void> {
    routes["/auth/desktop/login"] = () => ({ status: 201, body: { token: `tok-${email}`, user: { email } } });
    fireEvent.change(screen.getByLabelText("Email"), { target: { value: email } });
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pass" } });
    fireEvent.click(screen.getAllByRole("button", { name: "Sign in" })[1]!);
    await flush();
  }

  // Ann browses into Work and sees her figures; she signs out and the next account signs in,
  // whose figures are slow to come.
  async function ann_then(email: string): Promise<void> {
    routes["/storage/browse"] = (url) => (url.searchParams.get("folderId") === "d1" ? { body: listing("ann-inside.txt") } : { body: { folders: [work], files: [] } });
    routes["/storage/usage"] = () => ({ body: { used: 7, limit: 10 } });
    await start_signed_in();
    fireEvent.click(screen.getByRole("button", { name: "Work" }));
    await advance(2_000);
    expect(screen.getByText("ann-inside.txt")).toBeTruthy();
    expect(figures()).toBe("7 B / 10 B");
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await flush();
    // Behind the sign-in dialog the window names none of Ann's folders.
    expect(screen.queryByText("Work")).toBeNull();
    expect(screen.queryByText("ann-inside.txt")).toBeNull();
    routes["/storage/browse"] = (url) => (url.searchParams.get("folderId") === "d1" ? { status: 404, body: { message: "Folder not found" } } : { body: listing("own.txt") });
    routes["/storage/usage"] = () => ({ body: { used: 2, limit: 20 }, delay: 5_000 });
    await sign_in_as(email);
  }

  it("starts at My files, with none of the last account's figures", async () => {
    await ann_then("bob@example.test");
    expect(figures()).toBeNull();
    await advance(200);
    expect(screen.getByText("own.txt")).toBeTruthy();
    expect(screen.queryByText("Work")).toBeNull();
    expect(requests("/storage/browse").filter((url) => url.searchParams.get("folderId") === "d1")).toHaveLength(1);
    await advance(5_000);
    expect(figures()).toBe("2 B / 20 B");
  });

  it("keeps none of the last account's selection, even at the same place", async () => {
    routes["/storage/browse"] = () => ({ body: listing("ann.txt") });
    await start_signed_in();
    fireEvent.click(screen.getByRole("checkbox", { name: "Select ann.txt" }));
    expect(screen.getByText("1 selected")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    await flush();
    routes["/storage/browse"] = () => ({ body: listing("ann.txt") });
    await sign_in_as("bob@example.test");
    await advance(200);
    expect(screen.queryByText("1 selected")).toBeNull();
    expect((screen.getByRole("checkbox", { name: "Select ann.txt" }) as HTMLInputElement).checked).toBe(false);
  });

  it("the same account returns to its own place", async () => {
    await ann_then("ann@example.test");
    await advance(200);
    expect(requests("/storage/browse").filter((url) => url.searchParams.get("folderId") === "d1")).toHaveLength(2);
  });
});

function render_toast() {
  return renderHook(() => {
    const toast = use_toast();
    use_toast_timer(toast);
    return toast;
  });
}

describe("toasts", () => {
  it("the same text posted twice within 3.5 s leaves 3.5 s after the first", async () => {
    const { result } = render_toast();
    act(() => result.current.notice("Download saved."));
    await act(async () => void (await vi.advanceTimersByTimeAsync(2_000)));
    act(() => result.current.notice("Download saved."));
    await act(async () => void (await vi.advanceTimersByTimeAsync(TOAST_MS - 2_000 - 1)));
    expect(result.current.text).toBe("Download saved.");
    await act(async () => void (await vi.advanceTimersByTimeAsync(1)));
    expect(result.current.text).toBeNull();
  });

  it("a new text restarts the 3.5 s", async () => {
    const { result } = render_toast();
    act(() => result.current.notice("One."));
    await act(async () => void (await vi.advanceTimersByTimeAsync(3_000)));
    act(() => result.current.notice("Two."));
    await act(async () => void (await vi.advanceTimersByTimeAsync(3_000)));
    expect(result.current.text).toBe("Two.");
  });
});

describe("navigation", () => {
  it("a new route, folder or query empties the selection in the same render; the anchor stays", () => {
    const { result } = renderHook(() => use_navigation(null));
    act(() => {
      result.current.set_selection(new Set(["a"]));
      result.current.set_anchor("a");
    });
    expect(result.current.selection.size).toBe(1);
    act(() => result.current.set_query("q"));
    expect(result.current.selection.size).toBe(0);
    expect(result.current.anchor).toBe("a");
    act(() => result.current.open_folder({ id: "d1", name: "Docs", shared: false, createdAt: "" }));
    act(() => result.current.set_selection(new Set(["b"])));
    act(() => result.current.choose_route("recent"));
    expect([result.current.selection.size, result.current.folderId]).toEqual([0, "d1"]);
    act(() => result.current.choose_route("files"));
    expect(result.current.folderId).toBeNull();
  });
});

describe("ErrorBoundary", () => {
  it("shows the error screen and Try again mounts a fresh child", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    let fail = true;
    const mounts = vi.fn();
    function Child() {
      mounts();
      if (fail) throw new Error("boom");
      return <p>fine</p>;
    }
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong on this screen.")).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("render error", expect.any(Error), expect.any(String));
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("fine")).toBeTruthy();
  });
});
