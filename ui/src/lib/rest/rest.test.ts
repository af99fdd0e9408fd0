import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../config";
import { install_fake_host, settle, type FakeHost } from "../host/fake_host";
import { api_request } from "./api_request";
import { NETWORK_FAILURE_TEXT, error_text } from "./error_text";
import { OFFLINE_TEXT, OfflineError, UNREACHABLE_TEXT, fetch_or_offline } from "./offline";
import { SESSION_ENDED_TEXT, on_session_ended, while_renewing } from "./session_end";
import {
  HostTokenStore,
  MemoryTokenStore,
  clear_token,
  get_token,
  init_token_store,
  on_token_not_kept,
  set_token_store,
  token_store,
} from "./token_store";

let host: FakeHost;
let fetch_mock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  localStorage.clear();
  host = install_fake_host();
  fetch_mock = vi.fn(async () => new Response("{}", { status: 200 }));
  vi.stubGlobal("fetch", fetch_mock);
  set_token_store(new MemoryTokenStore());
});

afterEach(() => {
  vi.unstubAllGlobals();
  host.uninstall();
});

function sent_headers(): Headers {
  return new Headers((fetch_mock.mock.calls[0]![1] as RequestInit).headers);
}

describe("api_request", () => {
  it.each([
    { token: null, caller: { Authorization: "Basic x", "X-A": "1" }, want: "Basic x" },
    { token: "", caller: { "X-A": "1" }, want: null },
    { token: "tok", caller: { Authorization: "Basic x", "X-A": "1" }, want: "Bearer tok" },
    { token: "tok", caller: undefined, want: "Bearer tok" },
  ])("token $token with caller headers $caller sends Authorization $want", async ({ token, caller, want }) => {
    if (token !== null) token_store().set(token);
    await api_request("/storage/usage", caller ? { method: "GET", headers: caller as Record<string, string> } : undefined);
    expect(fetch_mock.mock.calls[0]![0]).toBe(`${API_BASE}/storage/usage`);
    expect(sent_headers().get("Authorization")).toBe(want);
    if (caller) expect(sent_headers().get("X-A")).toBe("1");
  });

  // Callers chain .then/.catch or await inside a try; a throw before the promise exists would
  // escape both the chain and the caller's own catch handler.
  it.each([
    ["a header the fetch standard refuses", { headers: { "bad name": "x" } }],
    ["a header value with a line break", { headers: { "X-A": "a\r\nb" } }],
  ])("%s rejects and never throws", (_, init) => {
    let result: Promise<Response> | undefined;
    expect(() => (result = api_request("/x", init))).not.toThrow();
    return expect(result).rejects.toBeInstanceOf(TypeError);
  });

  it("gives back an error status as a response, unread", async () => {
    fetch_mock.mockResolvedValueOnce(new Response("nope", { status: 401 }));
    const response = await api_request("/x");
    expect(response.status).toBe(401);
    expect(response.bodyUsed).toBe(false);
  });
});

describe("a refused token", () => {
  const reply = (status: number) => new Response("{}", { status });
  const sent_tokens = () => fetch_mock.mock.calls.map(([, init]) => new Headers((init as RequestInit).headers).get("Authorization"));

  it("ends the session once: the token goes, the shell is told, and the caller gets the session's text", async () => {
    const ended = vi.fn();
    on_session_ended(ended);
    token_store().set("tok");
    fetch_mock.mockImplementation(async () => reply(401));
    const calls = [api_request("/storage/browse"), api_request("/storage/usage")];
    for (const call of calls) await expect(call).rejects.toThrow(SESSION_ENDED_TEXT);
    expect(get_token()).toBeNull();
    expect(ended).toHaveBeenCalledTimes(1);
    on_session_ended(null);
  });

  it("is sent again with the renewed token when a renewal replaced it on the way", async () => {
    const ended = vi.fn();
    on_session_ended(ended);
    token_store().set("old");
    let renewed!: () => void;
    const renewal = while_renewing(new Promise<void>((done) => (renewed = done)));
    fetch_mock.mockImplementation(async (_url: string, init: RequestInit) =>
      reply(new Headers(init.headers).get("Authorization") === "Bearer new" ? 200 : 401),
    );
    const call = api_request("/storage/browse", { method: "POST", body: "{}" });
    await settle();
    token_store().set("new");
    renewed();
    await renewal;
    expect((await call).status).toBe(200);
    expect(sent_tokens()).toEqual(["Bearer old", "Bearer new"]);
    expect(ended).not.toHaveBeenCalled();
    on_session_ended(null);
  });

  it("without a token a 401 is an answer like any other", async () => {
    fetch_mock.mockImplementation(async () => reply(401));
    expect((await api_request("/auth/desktop/exchange")).status).toBe(401);
  });
});

describe("fetch_or_offline", () => {
  it.each([
    { online: false, text: OFFLINE_TEXT },
    { online: true, text: UNREACHABLE_TEXT },
  ])("a failed send while online=$online throws OfflineError with its text", async ({ online, text }) => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(online);
    fetch_mock.mockRejectedValueOnce(new TypeError("Failed to fetch"));
    const failure = await fetch_or_offline("http://127.0.0.1:9/x").catch((err: unknown) => err);
    expect(failure).toBeInstanceOf(OfflineError);
    expect((failure as Error).name).toBe("OfflineError");
    expect((failure as Error).message).toBe(text);
  });
});

describe("error_text", () => {
  it.each([
    ["OfflineError keeps its own text", new OfflineError(OFFLINE_TEXT), OFFLINE_TEXT],
    ["Failed to fetch in any case", new Error("FAILED TO FETCH now"), NETWORK_FAILURE_TEXT],
    ["NetworkError", new Error("NetworkError when attempting"), NETWORK_FAILURE_TEXT],
    ["Load failed", new Error("Load failed"), NETWORK_FAILURE_TEXT],
    ["error sending request", new Error("error sending request for url"), NETWORK_FAILURE_TEXT],
    ["a TypeError from a send that failed", new TypeError("Failed to fetch"), NETWORK_FAILURE_TEXT],
    ["a TypeError from a malformed reply is not offline", new TypeError("reply.files.map is not a function"), "reply.files.map is not a function"],
    ["a plain text (host rejection)", "Access is denied.", "fallback"],
    ["an Error with the server's message", new Error("Folder name taken"), "Folder name taken"],
    ["undefined", undefined, "fallback"],
  ])("%s", (_, err, want) => {
    expect(error_text(err, "fallback")).toBe(want);
  });
});

describe("HostTokenStore", () => {
  it("set keeps the token in memory and hands it to the credential store; success drops a legacy copy", async () => {
    localStorage.setItem("lh:token", "old");
    const store = new HostTokenStore();
    store.set("new");
    expect(store.get()).toBe("new");
    await settle();
    expect(host.calls_of("token_set")).toEqual([{ token: "new" }]);
    expect(localStorage.getItem("lh:token")).toBeNull();
  });

  it("a refused token_set keeps the token in memory only, never in local storage", async () => {
    host.handlers.token_set = () => {
      throw "No credential store is reachable.";
    };
    const store = new HostTokenStore();
    store.set("secret");
    await settle();
    expect(store.get()).toBe("secret");
    expect(localStorage.getItem("lh:token")).toBeNull();
    expect(JSON.stringify({ ...localStorage })).not.toContain("secret");
  });

  it("a refused token_set tells the listener, unless another token has replaced it", async () => {
    const told = vi.fn();
    on_token_not_kept(told);
    host.handlers.token_set = (args) => {
      if (args.token === "first") throw "No credential store is reachable.";
      return null;
    };
    const store = new HostTokenStore();
    store.set("first");
    await settle();
    expect(told).toHaveBeenCalledTimes(1);
    store.set("first");
    store.set("second");
    await settle();
    expect(told).toHaveBeenCalledTimes(1);
    on_token_not_kept(null);
  });

  it("a token_set that fails after a sign-out brings nothing back", async () => {
    let refuse: (reason: string) => void = () => undefined;
    host.handlers.token_set = () => new Promise((_, reject) => (refuse = reject));
    set_token_store(new HostTokenStore());
    token_store().set("old");
    clear_token();
    refuse("store locked");
    await settle();
    expect(get_token()).toBeNull();
    expect(localStorage.getItem("lh:token")).toBeNull();
    expect(host.calls.map((call) => call.cmd)).toEqual(["token_set", "token_clear"]);
  });

  it("clear forgets at once and removes a legacy copy even when token_clear fails", async () => {
    localStorage.setItem("lh:token", "old");
    host.handlers.token_clear = () => {
      throw "denied";
    };
    const store = new HostTokenStore("tok");
    store.clear();
    expect(store.get()).toBeNull();
    expect(localStorage.getItem("lh:token")).toBeNull();
    await settle();
    expect(host.calls_of("token_clear")).toHaveLength(1);
  });
});

describe("init_token_store", () => {
  const refuse = () => {
    throw "no store";
  };
  it.each([
    { name: "credential store token", reply: () => "cred", legacy: null, want: "cred", moved: false },
    { name: "credential store wins over a legacy copy", reply: () => "cred", legacy: "old", want: "cred", moved: false },
    { name: "null reply falls back to lh:token", reply: () => null, legacy: "old", want: "old", moved: true },
    { name: "empty reply falls back to lh:token", reply: () => "", legacy: "old", want: "old", moved: true },
    { name: "rejected token_get falls back to lh:token", reply: refuse, legacy: "old", want: "old", moved: true },
    { name: "nothing anywhere", reply: refuse, legacy: null, want: null, moved: false },
  ])("$name", async ({ reply, legacy, want, moved }) => {
    host.handlers.token_get = reply;
    if (legacy !== null) localStorage.setItem("lh:token", legacy);
    await init_token_store();
    expect(token_store()).toBeInstanceOf(HostTokenStore);
    expect(get_token()).toBe(want);
    expect(localStorage.getItem("lh:token")).toBeNull();
    await settle();
    expect(host.calls_of("token_set")).toEqual(moved ? [{ token: legacy }] : []);
  });

  it("a token found only in lh:token is used for requests at once", async () => {
    host.handlers.token_get = () => null;
    localStorage.setItem("lh:token", "old");
    await init_token_store();
    await api_request("/storage/usage");
    expect(sent_headers().get("Authorization")).toBe("Bearer old");
  });

  it("storage that throws gives no token", async () => {
    host.handlers.token_get = () => null;
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    await init_token_store();
    expect(get_token()).toBeNull();
  });
});
