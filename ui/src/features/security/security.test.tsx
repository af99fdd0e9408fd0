import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, settle, type FakeHost } from "../../lib/host/fake_host";
import { EmailInSection } from "./EmailInSection";
import { mfa_status_line, setup_code_ready } from "./security_text";
import { TwoFactorSection } from "./TwoFactorSection";

let host: FakeHost;
let routes: Record<string, (body: unknown) => Response>;
let sent: { route: string; body: unknown }[];

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  host = install_fake_host();
  sent = [];
  routes = {};
  // The service by method and path; an unknown route is a 500.
  vi.stubGlobal("fetch", async (url: string, init: RequestInit = {}) => {
    const route = `${init.method ?? "GET"} ${new URL(url).pathname.replace(/^\/api/, "")}`;
    const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    sent.push({ route, body });
    return routes[route]?.(body) ?? new Response("{}", { status: 500 });
  });
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  host.uninstall();
});

const json = (body: unknown, status = 200) => () => new Response(JSON.stringify(body), { status });
const status = (fields: Partial<{ enabled: boolean; required: boolean; recoveryCodesRemaining: number }>) =>
  json({ enabled: false, required: false, recoveryCodesRemaining: 0, ...fields });

async function show(node: JSX.Element) {
  render(node);
  await act(settle);
}

describe("two-step words and the code field's rule", () => {
  it.each([
    [{ enabled: true, required: false, recoveryCodesRemaining: 1 }, "1 recovery code left."],
    [{ enabled: true, required: false, recoveryCodesRemaining: 0 }, "0 recovery codes left."],
    [{ enabled: true, required: true, recoveryCodesRemaining: 8 }, "8 recovery codes left · required for your account."],
  ])("%o reads %s", (given, line) => {
    expect(mfa_status_line(given)).toBe(line);
  });

  it.each([
    ["12345", false],
    ["123456 ", true],
    [" 12345 ", false],
    ["1234567", true],
  ])("%j enables Confirm: %s", (code, ready) => {
    expect(setup_code_ready(code)).toBe(ready);
  });
});

describe("TwoFactorSection", () => {
  it("required hides Turn off; the form's Cancel keeps what was typed", async () => {
    routes["GET /auth/mfa/status"] = status({ enabled: true, required: true, recoveryCodesRemaining: 3 });
    await show(<TwoFactorSection />);
    expect(screen.getByText("3 recovery codes left · required for your account.")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Turn off" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Regenerate recovery codes" }));
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value: "pw" } });
    fireEvent.change(screen.getByLabelText("6-digit code"), { target: { value: "123" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    fireEvent.click(screen.getByRole("button", { name: "Regenerate recovery codes" }));
    expect((screen.getByLabelText("Your password") as HTMLInputElement).value).toBe("pw");
    expect((screen.getByLabelText("6-digit code") as HTMLInputElement).value).toBe("123");
  });

  it("set-up: five characters keep Confirm off; '123456 ' sends '123456' and shows the codes; nothing of it is stored or logged", async () => {
    const logged = [vi.spyOn(console, "log"), vi.spyOn(console, "info"), vi.spyOn(console, "warn"), vi.spyOn(console, "error"), vi.spyOn(console, "debug")];
    let enabled = false;
    routes["GET /auth/mfa/status"] = () => status({ enabled, recoveryCodesRemaining: enabled ? 2 : 0 })();
    routes["POST /auth/mfa/setup"] = json({ qrCode: "data:image/png;base64,AAAA", manualKey: "SECRETKEY234" }, 201);
    routes["POST /auth/mfa/enable"] = () => {
      enabled = true;
      return json({ recoveryCodes: ["aaaaa-11111", "bbbbb-22222"] }, 201)();
    };
    await show(<TwoFactorSection />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Set up" })));
    expect(screen.getByAltText("Two-factor QR code").getAttribute("src")).toBe("data:image/png;base64,AAAA");
    expect(screen.getByText("SECRETKEY234")).toBeTruthy();
    const confirm = () => screen.getByRole("button", { name: "Confirm" }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText("6-digit code"), { target: { value: "12345" } });
    expect(confirm().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("6-digit code"), { target: { value: "123456 " } });
    await act(async () => fireEvent.click(confirm()));
    await act(settle);
    expect(sent.find((s) => s.route === "POST /auth/mfa/enable")!.body).toEqual({ code: "123456" });
    expect(screen.getByText("Two-factor authentication is on")).toBeTruthy();
    expect(screen.getByText("2 recovery codes left.")).toBeTruthy();
    expect(screen.getByText("aaaaa-11111")).toBeTruthy();

    const kept = [...Object.values({ ...localStorage }), ...Object.values({ ...sessionStorage })].join("\n");
    for (const secret of ["SECRETKEY234", "aaaaa-11111", "bbbbb-22222"]) {
      expect(kept).not.toContain(secret);
      for (const spy of logged) expect(JSON.stringify(spy.mock.calls)).not.toContain(secret);
    }
    // Opening the form hides the codes for good.
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    expect(screen.queryByText("aaaaa-11111")).toBeNull();
  });

  it("a wrong set-up code shows the endpoint's text and keeps the set-up", async () => {
    routes["GET /auth/mfa/status"] = status({});
    routes["POST /auth/mfa/setup"] = json({ qrCode: "data:image/png;base64,AAAA", manualKey: "K" }, 201);
    routes["POST /auth/mfa/enable"] = json({ message: "Invalid two-factor code" }, 400);
    await show(<TwoFactorSection />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Set up" })));
    fireEvent.change(screen.getByLabelText("6-digit code"), { target: { value: "000000" } });
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Confirm" })));
    expect(screen.getByText("That code is not valid. Try again.")).toBeTruthy();
    expect(screen.getByAltText("Two-factor QR code")).toBeTruthy();
  });

  it("turn off sends empty fields as typed; a refusal shows the endpoint's text and keeps the form", async () => {
    routes["GET /auth/mfa/status"] = status({ enabled: true, recoveryCodesRemaining: 5 });
    routes["POST /auth/mfa/disable"] = json({ message: "Password is incorrect" }, 401);
    await show(<TwoFactorSection />);
    fireEvent.click(screen.getByRole("button", { name: "Turn off" }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Turn off" })));
    expect(sent.at(-1)).toEqual({ route: "POST /auth/mfa/disable", body: { password: "", code: "" } });
    expect(screen.getByText("Could not turn off two-factor authentication.")).toBeTruthy();
    expect(screen.getByLabelText("Your password")).toBeTruthy();
  });

  it("a failed status load shows its text over Loading…", async () => {
    await show(<TwoFactorSection />);
    expect(screen.getByText("Could not load your two-factor status.")).toBeTruthy();
    expect(screen.getByText("Loading…")).toBeTruthy();
  });
});

describe("EmailInSection", () => {
  it("an alias that is not enabled hides the whole section", async () => {
    routes["GET /ingest/alias"] = json({ address: "x@in.test", enabled: false });
    await show(<EmailInSection />);
    expect(screen.queryByText("Email in")).toBeNull();
  });

  it("a failed load shows the heading, the error and Loading…", async () => {
    await show(<EmailInSection />);
    expect(screen.getByText("Email in")).toBeTruthy();
    expect(screen.getByText("Could not load your email-in address.")).toBeTruthy();
    expect(screen.getByText("Loading…")).toBeTruthy();
  });

  it("New address asks first: No sends nothing, Yes shows the new address", async () => {
    routes["GET /ingest/alias"] = json({ address: "old@in.test", enabled: true });
    routes["POST /ingest/alias/regenerate"] = json({ address: "new@in.test" }, 201);
    const answers = ["No", "Yes"];
    host.handlers["plugin:dialog|message"] = () => answers.shift();
    await show(<EmailInSection />);
    expect(screen.getByText("old@in.test")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "New address" })));
    expect(sent.some((s) => s.route === "POST /ingest/alias/regenerate")).toBe(false);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "New address" })));
    await act(settle);
    expect(screen.getByText("new@in.test")).toBeTruthy();
    expect(host.calls_of("plugin:dialog|message")[0]).toMatchObject({
      title: "New email-in address",
      message: "Generate a new email-in address? The current one will stop working.",
    });
  });
});
