import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Usage } from "../../lib/api/records";
import { install_fake_host, refuse, settle, type FakeHost } from "../../lib/host/fake_host";
import { SettingsDialogs } from "./SettingsDialogs";
import type { SettingsUser } from "./SettingsDialog";
import { use_settings_state } from "./use_settings_state";

let host: FakeHost;
let fetch_mock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  host = install_fake_host({ app_build: () => "v1.1.7 · abc123 (2026-12-01)", "plugin:autostart|is_enabled": () => false });
  fetch_mock = vi.fn(async () => new Response(JSON.stringify({}), { status: 200 }));
  vi.stubGlobal("fetch", fetch_mock);
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  host.uninstall();
});

interface Shown {
  user?: SettingsUser | null;
  usage?: Usage | null;
}

// The Sidebar's part: the state that outlives the dialog, and a button that opens it.
function Owner({ user, usage, onSignOut }: Shown & { onSignOut: () => void }) {
  const settings = use_settings_state();
  return (
    <>
      <button onClick={() => settings.set_open(true)}>Open settings</button>
      <SettingsDialogs user={user ?? null} usage={usage ?? null} settings={settings} onSignOut={onSignOut} security={<div className="set-heading">Security</div>} />
    </>
  );
}

async function open_settings(shown: Shown = {}) {
  const onSignOut = vi.fn();
  render(<Owner {...shown} onSignOut={onSignOut} />);
  await act(async () => fireEvent.click(screen.getByText("Open settings")));
  await act(settle);
  return { onSignOut, dialog: () => screen.getByRole("dialog", { name: "Settings" }) };
}

const headings = () => Array.from(document.querySelectorAll(".set-heading")).map((h) => (h.classList.contains("first") ? `${h.textContent}*` : h.textContent));
const ann = { name: "ann", email: "ann@example.test" };

describe("settings sections", () => {
  it("signed out: Appearance first, then General and About", async () => {
    await open_settings();
    expect(headings()).toEqual(["Appearance*", "General", "About"]);
    expect(screen.getByText("v1.1.7 · abc123 (2026-12-01)")).toBeTruthy();
  });

  it("signed in before usage arrives: the account card without the storage block", async () => {
    await open_settings({ user: ann });
    expect(headings()).toEqual(["Account*", "Appearance", "General", "Security", "Account", "About"]);
    expect(document.querySelector(".set-avatar")!.textContent).toBe("A");
    expect(screen.queryByText("Storage")).toBeNull();
  });

  it.each([
    [{ email: "bo@example.test" }, "B", ["bo@example.test"]],
    [{ name: "", email: "cy@example.test" }, "", ["", "cy@example.test"]],
  ])("a name that is absent falls back to the email, shown once; an empty one stays", async (user, avatar, lines) => {
    await open_settings({ user });
    expect(document.querySelector(".set-avatar")!.textContent).toBe(avatar);
    expect([...document.querySelectorAll(".set-who > span")].map((line) => line.textContent)).toEqual(lines);
  });

  it("with usage: the storage line and the bar's share and class", async () => {
    await open_settings({ user: ann, usage: { used: 96 * 1024, limit: 100 * 1024 } });
    expect(screen.getByText("96 KB").parentElement!.textContent).toBe("96 KB of 100 KB");
    expect(document.querySelector(".su-bar")!.className).toBe("su-bar over");
    expect((document.querySelector(".su-fill") as HTMLElement).style.width).toBe("96%");
  });

  it("the theme applies at once and is kept; a size step zooms the window", async () => {
    await open_settings();
    fireEvent.click(screen.getByRole("button", { name: "Dark" }));
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(localStorage.getItem("lh:theme")).toBe("dark");
    expect(screen.getByRole("button", { name: "Dark ✓" }).className).toContain("on");
    fireEvent.click(within(screen.getByRole("group", { name: "Interface size" })).getByText("130%"));
    await act(settle);
    expect(host.calls_of("plugin:webview|set_webview_zoom").at(-1)!.value).toBe(1.3);
    expect(screen.getByText("130%").getAttribute("aria-pressed")).toBe("true");
  });

  it("start at login flips only after the plugin resolves, and a refusal leaves it", async () => {
    let finish: () => void = () => undefined;
    host.handlers["plugin:autostart|enable"] = () => new Promise<void>((done) => (finish = done));
    await open_settings();
    const row = () => screen.getByRole("button", { name: /Start at login/ });
    fireEvent.click(row());
    await act(settle);
    expect(row().querySelector(".toggle")!.className).toBe("toggle");
    await act(async () => finish());
    expect(row().querySelector(".toggle")!.className).toBe("toggle on");
    host.handlers["plugin:autostart|disable"] = refuse;
    fireEvent.click(row());
    await act(settle);
    expect(host.calls_of("plugin:autostart|disable")).toHaveLength(1);
    expect(row().querySelector(".toggle")!.className).toBe("toggle on");
  });

  it("usage sharing flips at once and is stored", async () => {
    await open_settings();
    fireEvent.click(screen.getByRole("button", { name: /Share anonymous usage/ }));
    expect(localStorage.getItem("lh:telemetry")).toBe("off");
    expect(screen.getByRole("button", { name: /Share anonymous usage/ }).querySelector(".toggle")!.className).toBe("toggle");
  });
});

describe("the update control", () => {
  const update = { available: true, version: "2.0.0", currentVersion: "1.1.7", date: null, body: null, rawJson: {}, rid: 7 };

  function answer_checks() {
    const pending: ((value: unknown) => void)[] = [];
    const failing: ((reason: unknown) => void)[] = [];
    host.handlers["plugin:updater|check"] = () =>
      new Promise((done, fail) => {
        pending.push(done);
        failing.push(fail);
      });
    return { pending, failing };
  }

  it.each([
    ["an update", (c: ReturnType<typeof answer_checks>) => c.pending[0]!(update), "Update to 2.0.0"],
    ["none", (c: ReturnType<typeof answer_checks>) => c.pending[0]!(null), "Up to date · Check again"],
    ["a failure", (c: ReturnType<typeof answer_checks>) => c.failing[0]!("offline"), "Up to date · Check again"],
  ])("idle → checking → %s", async (_, end, shown) => {
    const checks = answer_checks();
    await open_settings();
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(settle);
    expect(screen.getByRole("button", { name: "Checking…" })).toBeTruthy();
    await act(async () => end(checks));
    await act(settle);
    expect(screen.getByRole("button", { name: shown })).toBeTruthy();
  });

  it("the install shows its progress (Started 1000, Progress 500 → 50%) and a failure returns to the offer", async () => {
    host.handlers["plugin:updater|check"] = () => update;
    let fail_install: (reason: unknown) => void = () => undefined;
    host.handlers["plugin:updater|download_and_install"] = (args) => {
      const channel = args.onEvent as string;
      host.emit(channel, { event: "Started", data: { contentLength: 1000 } });
      host.emit(channel, { event: "Progress", data: { chunkLength: 500 } });
      return new Promise((_, fail) => (fail_install = fail));
    };
    await open_settings();
    fireEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    await act(settle);
    fireEvent.click(screen.getByRole("button", { name: "Update to 2.0.0" }));
    await act(settle);
    expect(screen.getByText("Updating… 50%")).toBeTruthy();
    // The install goes on while the dialog is closed; reopening shows where it stands.
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    fireEvent.click(screen.getByText("Open settings"));
    expect(screen.getByText("Updating… 50%")).toBeTruthy();
    await act(async () => fail_install("signature"));
    await act(settle);
    expect(screen.getByRole("button", { name: "Update to 2.0.0" })).toBeTruthy();
    expect(host.calls_of("plugin:process|restart")).toHaveLength(0);
  });
});

describe("feedback and account deletion", () => {
  it("Escape in Feedback closes only Feedback; Settings stays open", async () => {
    const { dialog } = await open_settings({ user: ann });
    fireEvent.click(within(dialog()).getByRole("button", { name: /Send feedback/ }));
    expect(screen.getByRole("dialog", { name: "Send feedback" })).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Send feedback" })).toBeNull();
    expect(dialog()).toBeTruthy();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
  });

  it("Licenses opens the notices above Settings; Escape returns to Settings", async () => {
    const { dialog } = await open_settings();
    await act(async () => fireEvent.click(within(dialog()).getByRole("button", { name: "Licenses" })));
    await screen.findByRole("dialog", { name: "Third-party licenses" });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Third-party licenses" })).toBeNull();
    expect(dialog()).toBeTruthy();
  });

  it("feedback is sent trimmed with the email as the name; a blank message cannot be sent", async () => {
    fetch_mock.mockImplementation(async () => new Response(null, { status: 201 }));
    const { dialog } = await open_settings({ user: { email: "bo@example.test" } });
    fireEvent.click(within(dialog()).getByRole("button", { name: /Send feedback/ }));
    const send = () => screen.getByRole("button", { name: "Send" });
    fireEvent.change(screen.getByLabelText("Your message"), { target: { value: "   " } });
    expect((send() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Your message"), { target: { value: "  More folders  \n" } });
    await act(async () => fireEvent.click(send()));
    const [url, init] = fetch_mock.mock.calls.at(-1)!;
    expect(url).toMatch(/\/contact$/);
    expect(init.body).toBe(JSON.stringify({ name: "bo@example.test", email: "bo@example.test", topic: "Lumenhold Drive (desktop)", message: "More folders" }));
    expect(screen.getByText("Thanks, your message is on its way.")).toBeTruthy();
  });

  it("a refused feedback shows the endpoint's text and keeps the message", async () => {
    fetch_mock.mockImplementation(async () => new Response("{}", { status: 500 }));
    const { dialog } = await open_settings({ user: ann });
    fireEvent.click(within(dialog()).getByRole("button", { name: /Send feedback/ }));
    fireEvent.change(screen.getByLabelText("Your message"), { target: { value: "hi" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send" })));
    expect(screen.getByText("Could not send your message. Please try again.")).toBeTruthy();
    expect((screen.getByLabelText("Your message") as HTMLTextAreaElement).value).toBe("hi");
  });

  it.each([
    ["204 without a body", () => new Response(null, { status: 204 })],
    ["200 with an empty body", () => new Response("", { status: 200 })],
  ])("a deletion answered %s is a success: both dialogs close and the user is signed out", async (_, answer) => {
    fetch_mock.mockImplementation(async () => answer());
    const { dialog, onSignOut } = await open_settings({ user: ann });
    fireEvent.click(within(dialog()).getByRole("button", { name: /Delete account/ }));
    const remove = () => screen.getByRole("button", { name: "Delete my account" }) as HTMLButtonElement;
    expect(remove().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value: " " } });
    await act(async () => fireEvent.click(remove()));
    await act(settle);
    expect(JSON.parse(fetch_mock.mock.calls.at(-1)![1].body)).toEqual({ password: " " });
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a deletion that completes after its dialog was closed still signs out", async () => {
    let answer: (response: Response) => void = () => undefined;
    fetch_mock.mockImplementation(() => new Promise<Response>((done) => (answer = done)));
    const { dialog, onSignOut } = await open_settings({ user: ann });
    fireEvent.click(within(dialog()).getByRole("button", { name: /Delete account/ }));
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value: "pw" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete my account" })));
    expect(screen.getByRole("button", { name: "Deleting…" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog", { name: "Delete account" })).toBeNull();
    await act(async () => answer(new Response("{}", { status: 201 })));
    await act(settle);
    expect(onSignOut).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("a refused deletion shows the endpoint's text and keeps the password", async () => {
    fetch_mock.mockImplementation(async () => new Response(JSON.stringify({ message: "Password is incorrect" }), { status: 401 }));
    const { dialog, onSignOut } = await open_settings({ user: ann });
    fireEvent.click(within(dialog()).getByRole("button", { name: /Delete account/ }));
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value: "wrong" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete my account" })));
    expect(screen.getByText("Could not delete your account.")).toBeTruthy();
    expect((screen.getByLabelText("Your password") as HTMLInputElement).value).toBe("wrong");
    expect(onSignOut).not.toHaveBeenCalled();
  });
});
