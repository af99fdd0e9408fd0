import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE, DESKTOP_AUTH_URL } from "../../lib/config";
import { install_fake_host, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, get_token, set_token_store, token_store } from "../../lib/rest/token_store";
import { base64url, code_challenge } from "./pkce";
import {
  CANCELLED_TEXT,
  SIGN_IN_TIMEOUT_MS,
  STATE_MISMATCH_TEXT,
  TIMED_OUT_TEXT,
  fetch_current_user,
  refresh_session,
  register_browser_auth_bridge,
  sign_in_browser,
  sign_in_password,
  verify_mfa,
  type BrowserAuthBridge,
} from "./sign_in";

let fetch_mock: ReturnType<typeof vi.fn>;
let host: FakeHost;
const user = { email: "ann@example.test", name: "Ann" };

function json(status: number, body: unknown): Response {
  return new Response(typeof body === "string" ? body : JSON.stringify(body), { status });
}

beforeEach(() => {
  host = install_fake_host();
  fetch_mock = vi.fn(async () => json(200, {}));
  vi.stubGlobal("fetch", fetch_mock);
  set_token_store(new MemoryTokenStore());
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  host.uninstall();
});

function sent(index = 0): { url: string; init: RequestInit; headers: Headers; body: any } {
  const [url, init] = fetch_mock.mock.calls[index] as [string, RequestInit];
  return { url, init, headers: new Headers(init.headers), body: init.body ? JSON.parse(String(init.body)) : undefined };
}

describe("sign_in_password and verify_mfa", () => {
  it("a two-step answer stores nothing; the code then stores the token", async () => {
    token_store().set("old");
    fetch_mock.mockResolvedValueOnce(json(201, { mfaRequired: true, mfaToken: "m1", mfaEnabled: true }));
    expect(await sign_in_password("ann@example.test", "pw")).toEqual({ mfaRequired: true, mfaToken: "m1", mfaEnabled: true });
    expect(get_token()).toBe("old");
    const login = sent();
    expect(login.url).toBe(`${API_BASE}/auth/desktop/login`);
    expect(login.headers.get("Authorization")).toBeNull();
    expect(login.headers.get("Content-Type")).toBe("application/json");
    expect(login.body).toEqual({ email: "ann@example.test", password: "pw" });

    fetch_mock.mockResolvedValueOnce(json(201, { token: "t2", user }));
    expect(await verify_mfa("m1", "123456")).toEqual({ user });
    expect(get_token()).toBe("t2");
    expect(sent(1).body).toEqual({ mfaToken: "m1", code: "123456" });
    expect(sent(1).headers.get("Authorization")).toBeNull();
  });

  it("a plain success stores the token and gives the user", async () => {
    fetch_mock.mockResolvedValueOnce(json(201, { token: "t1", user }));
    expect(await sign_in_password("a@b.c", "pw")).toEqual({ user });
    expect(get_token()).toBe("t1");
  });

  it.each([
    ["the first message of a list", { message: ["Email is not verified", "other"] }, "Email is not verified", "Email is not verified"],
    ["a plain message", { message: "Invalid email or password" }, "Invalid email or password", "Invalid email or password"],
    ["an empty list", { message: [] }, "Could not sign in.", "Invalid code."],
    ["no message", { statusCode: 500 }, "Could not sign in.", "Invalid code."],
    ["a body that is not JSON", "<html>bad gateway</html>", "Could not sign in.", "Invalid code."],
  ])("a refusal with %s", async (_, body, login_text, mfa_text) => {
    fetch_mock.mockImplementation(async () => json(401, body));
    await expect(sign_in_password("a@b.c", "pw")).rejects.toThrow(new Error(login_text));
    await expect(verify_mfa("m", "123456")).rejects.toThrow(new Error(mfa_text));
    expect(get_token()).toBeNull();
  });
});

describe("PKCE", () => {
  it("gives RFC 7636's challenge for its verifier", async () => {
    expect(await code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it("base64url replaces + and / and drops padding", () => {
    expect(base64url(new Uint8Array([0xfb, 0xff, 0xfe]))).toBe("-__-");
    expect(base64url(new Uint8Array([1]))).toBe("AQ");
  });
});

interface FakeBridge extends BrowserAuthBridge {
  opened: string[];
  handler: ((url: string) => void) | null;
  unsubscribed: number;
}

function fake_bridge(overrides: Partial<BrowserAuthBridge> = {}): FakeBridge {
  const bridge: FakeBridge = {
    opened: [],
    handler: null,
    unsubscribed: 0,
    openUrl: async (url) => void bridge.opened.push(url),
    startLoopback: async () => 4711,
    onCallback: async (handler) => {
      bridge.handler = handler;
      return () => void (bridge.unsubscribed += 1);
    },
    ...overrides,
  };
  register_browser_auth_bridge(bridge);
  return bridge;
}

async function until_opened(bridge: FakeBridge): Promise<URL> {
  await vi.waitFor(() => expect(bridge.opened).toHaveLength(1));
  return new URL(bridge.opened[0]!);
}

describe("sign_in_browser", () => {
  it("opens the page with port, state and challenge in that order, then exchanges the code with the verifier", async () => {
    const bridge = fake_bridge();
    fetch_mock.mockResolvedValueOnce(json(201, { token: "tb", user }));
    const attempt = sign_in_browser();
    const page = await until_opened(bridge);
    expect(`${page.origin}${page.pathname}`).toBe(DESKTOP_AUTH_URL);
    expect([...page.searchParams.keys()]).toEqual(["port", "state", "code_challenge"]);
    expect(page.searchParams.get("port")).toBe("4711");
    const state = page.searchParams.get("state")!;
    expect(state).toMatch(/^[A-Za-z0-9_-]{22}$/);
    bridge.handler!(`http://127.0.0.1:4711/?code=c1&state=${encodeURIComponent(state)}`);
    expect(await attempt).toEqual(user);
    expect(bridge.unsubscribed).toBe(1);
    const exchange = sent();
    expect(exchange.url).toBe(`${API_BASE}/auth/desktop/exchange`);
    expect(exchange.body.code).toBe("c1");
    expect(exchange.body.codeVerifier).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(await code_challenge(exchange.body.codeVerifier)).toBe(page.searchParams.get("code_challenge"));
    expect(get_token()).toBe("tb");
  });

  it.each([
    ["a state that differs", (state: string) => `http://127.0.0.1:4711/?code=c1&state=${state}x`, STATE_MISMATCH_TEXT],
    ["no state", () => "http://127.0.0.1:4711/?code=c1", STATE_MISMATCH_TEXT],
    ["a URL that does not parse", () => "::not a url", STATE_MISMATCH_TEXT],
    ["no code", (state: string) => `http://127.0.0.1:4711/?state=${state}&error=access_denied`, CANCELLED_TEXT],
    ["an empty code", (state: string) => `http://127.0.0.1:4711/?code=&state=${state}`, CANCELLED_TEXT],
  ])("a callback with %s fails before any exchange", async (_, callback, text) => {
    const bridge = fake_bridge();
    const attempt = sign_in_browser();
    const page = await until_opened(bridge);
    bridge.handler!(callback(page.searchParams.get("state")!));
    await expect(attempt).rejects.toThrow(new Error(text));
    expect(fetch_mock).not.toHaveBeenCalled();
  });

  it("no callback within 300 s times out and unsubscribes; a late callback changes nothing", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const bridge = fake_bridge();
    const attempt = sign_in_browser();
    const failed = expect(attempt).rejects.toThrow(new Error(TIMED_OUT_TEXT));
    // The digest settles outside the faked timers.
    const give_up = Date.now() + 5_000;
    while (bridge.opened.length === 0 && Date.now() < give_up) await new Promise((done) => setImmediate(done));
    expect(bridge.opened).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(SIGN_IN_TIMEOUT_MS - 1);
    expect(bridge.unsubscribed).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await failed;
    expect(bridge.unsubscribed).toBe(1);
    bridge.handler!("http://127.0.0.1:4711/?code=c&state=s");
    expect(bridge.unsubscribed).toBe(1);
    expect(fetch_mock).not.toHaveBeenCalled();
  });

  it("a browser that cannot be opened ends the attempt at once and unsubscribes", async () => {
    const bridge = fake_bridge({ openUrl: () => Promise.reject("Could not open the link.") });
    await expect(sign_in_browser()).rejects.toBe("Could not open the link.");
    expect(bridge.unsubscribed).toBe(1);
  });

  it.each([
    ["an error object", new Error("listener gone"), "listener gone"],
    ["a plain text", "denied", "Could not start sign-in."],
  ])("a failed subscription with %s fails with its text", async (_, failure, text) => {
    fake_bridge({ onCallback: () => Promise.reject(failure) });
    await expect(sign_in_browser()).rejects.toThrow(new Error(text));
  });

  it("a refused exchange reads the service's text", async () => {
    const bridge = fake_bridge();
    fetch_mock.mockResolvedValueOnce(json(400, { message: "Code verifier does not match" }));
    const attempt = sign_in_browser();
    const page = await until_opened(bridge);
    bridge.handler!(`http://127.0.0.1:4711/?code=c1&state=${page.searchParams.get("state")}`);
    await expect(attempt).rejects.toThrow(new Error("Code verifier does not match"));
    expect(get_token()).toBeNull();
  });
});

describe("fetch_current_user and refresh_session", () => {
  it("send nothing without a token", async () => {
    expect(await fetch_current_user()).toBeNull();
    expect(await refresh_session()).toBeNull();
    expect(fetch_mock).not.toHaveBeenCalled();
  });

  it.each([
    { what: "401", reply: () => json(401, { message: "Unauthorized" }), kept: false },
    { what: "500", reply: () => json(500, {}), kept: true },
    { what: "a body that is not JSON", reply: () => json(200, "<html>"), kept: true },
    { what: "a failed send", reply: () => Promise.reject(new TypeError("Failed to fetch")), kept: true },
  ])("$what gives none and keeps the token: $kept", async ({ reply, kept }) => {
    token_store().set("tok");
    fetch_mock.mockImplementation(reply);
    expect(await fetch_current_user()).toBeNull();
    expect(get_token()).toBe(kept ? "tok" : null);
    token_store().set("tok");
    expect(await refresh_session()).toBeNull();
    expect(get_token()).toBe(kept ? "tok" : null);
  });

  // Left unread, a refusal's body would hold its connection for as long as the service sends it.
  it.each([
    { call: "the current user", run: fetch_current_user, status: 401 },
    { call: "the current user", run: fetch_current_user, status: 500 },
    { call: "the refresh", run: refresh_session, status: 401 },
    { call: "the refresh", run: refresh_session, status: 500 },
  ])("$call: the body of a $status is cancelled", async ({ run, status }) => {
    token_store().set("tok");
    let cancelled = false;
    const body = new ReadableStream<Uint8Array>({
      pull: () => new Promise(() => undefined),
      cancel: () => void (cancelled = true),
    });
    fetch_mock.mockResolvedValueOnce(new Response(body, { status }));
    expect(await run()).toBeNull();
    expect(cancelled).toBe(true);
  });

  it("success gives the user, and the refresh stores and gives the new token", async () => {
    token_store().set("tok");
    fetch_mock.mockResolvedValueOnce(json(200, user)).mockResolvedValueOnce(json(201, { token: "new" }));
    expect(await fetch_current_user()).toEqual(user);
    expect(sent(0).headers.get("Authorization")).toBe("Bearer tok");
    expect(await refresh_session()).toBe("new");
    expect(get_token()).toBe("new");
    const refresh = sent(1);
    expect(refresh.url).toBe(`${API_BASE}/auth/desktop/refresh`);
    expect(refresh.init.method).toBe("POST");
    expect(refresh.init.body).toBeUndefined();
    expect(refresh.headers.get("Content-Type")).toBeNull();
  });
});

