// The dialogs over the real endpoint layer, with the service's replies stubbed at fetch: an empty
// success body is then read exactly as the app reads it.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../../lib/config";
import { install_fake_host, refuse, type FakeHost } from "../../lib/host/fake_host";
import { HostTokenStore, set_token_store } from "../../lib/rest/token_store";
import { SendForSignatureDialog } from "./SendForSignatureDialog";
import { SignatureRequestDialog } from "./SignatureRequestDialog";
import { SignaturesPage } from "./SignaturesPage";

type Answer = { status: number; body: string };
let host: FakeHost;
let answers: Record<string, Answer[]>;
let sent: string[];

// Replies by "METHOD /path", used in turn; the last one repeats.
function answer(key: string, ...replies: (Answer | object)[]): void {
  answers[key] = replies.map((r) => ("status" in r && "body" in r ? (r as Answer) : { status: 200, body: JSON.stringify(r) }));
}
const empty = (status = 200): Answer => ({ status, body: "" });
const failing = (status: number, message: string): Answer => ({ status, body: JSON.stringify({ statusCode: status, message }) });

beforeEach(() => {
  host = install_fake_host();
  set_token_store(new HostTokenStore("tok"));
  answers = {};
  sent = [];
  vi.stubGlobal("fetch", vi.fn(async (url: string, init?: RequestInit) => {
    const key = `${init?.method ?? "GET"} ${url.slice(API_BASE.length)}`;
    sent.push(key);
    const queue = answers[key];
    if (!queue) return new Response("{}", { status: 404 });
    const next = queue.length > 1 ? queue.shift()! : queue[0]!;
    return new Response(next.status === 204 ? null : next.body, { status: next.status });
  }));
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  host.uninstall();
});

const flush = () => act(async () => {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
});
const button = (name: string | RegExp) => screen.getByRole("button", { name }) as HTMLButtonElement;
const request = (status: string, extra: object = {}) => ({
  id: "s1", title: "Lease", status, signers: 1, signed: 0, createdAt: "2026-03-01T10:00:00Z", sentAt: "2026-03-02T10:00:00Z",
  recipients: [{ id: "r1", name: "Ann", email: "ann@x.org", status: "VIEWED" }], ...extra,
});

function open_request(status: string, extra: object = {}) {
  answer("GET /signatures/s1", request(status, extra));
  const props = { onClose: vi.fn(), onChanged: vi.fn(), onNotice: vi.fn() };
  render(<SignatureRequestDialog id="s1" {...props} />);
  return props;
}

describe("SignatureRequestDialog", () => {
  it.each([
    ["an empty body", empty()],
    ["{}", {}],
    ["no content", empty(204)],
  ])("a reminder answered with %s is a success", async (_, reply) => {
    answer("POST /signatures/s1/remind", reply);
    const props = open_request("SENT");
    await flush();
    screen.getByText("Opened");
    fireEvent.click(button("Send reminder"));
    await flush();
    expect(props.onNotice).toHaveBeenCalledWith("Reminder sent.");
    expect(props.onChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Could not remind")).toBeNull();
    expect(sent.filter((s) => s === "GET /signatures/s1")).toHaveLength(2);
  });

  it("a cancel answered with an empty body is a success; a refusal shows the service's message", async () => {
    answer("POST /signatures/s1/cancel", failing(409, "This request can no longer be cancelled."), empty());
    const props = open_request("DRAFT");
    await flush();
    expect(screen.queryByRole("button", { name: "Send reminder" })).toBeNull();
    fireEvent.click(button("Cancel request"));
    await flush();
    screen.getByText("This request can no longer be cancelled.");
    fireEvent.click(button("Cancel request"));
    await flush();
    expect(props.onNotice).toHaveBeenCalledWith("Request cancelled.");
  });

  it("Not ready yet only when the reply has no address, not when the browser would not open it", async () => {
    answer("GET /signatures/s1/signed", {}, { url: "https://files.example/signed.pdf" });
    const props = open_request("COMPLETED", { completedAt: "2026-03-05T10:00:00Z" });
    await flush();
    fireEvent.click(button("Download signed PDF"));
    await flush();
    screen.getByText("Not ready yet");
    expect(host.calls_of("open_url")).toEqual([]);

    host.handlers.open_url = refuse;
    fireEvent.click(button("Download signed PDF"));
    await flush();
    expect(screen.queryByText("Not ready yet")).toBeNull();
    screen.getByText("Could not open the signed PDF.");

    delete host.handlers.open_url;
    fireEvent.click(button("Download signed PDF"));
    await flush();
    expect(host.calls_of("open_url").at(-1)).toEqual({ url: "https://files.example/signed.pdf" });
    expect(props.onNotice).toHaveBeenCalledWith("Opening signed PDF…");
  });

  it.each(["CANCELLED", "EXPIRED"])("a %s request offers only Close", async (status) => {
    open_request(status);
    await flush();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["Close"]);
  });
});

describe("SendForSignatureDialog", () => {
  function open(name = "lease.pdf") {
    const props = { onClose: vi.fn(), onNotice: vi.fn(), onSent: vi.fn() };
    render(<SendForSignatureDialog file={{ id: "f1", name }} {...props} />);
    return props;
  }

  it("a send whose steps answer with empty bodies succeeds once and hands over", async () => {
    answer("GET /signatures/entitlement", { isPro: false, freeRemaining: 1, freeAllowance: 3, balance: 0, envelopeCost: 1 });
    answer("POST /signatures", { id: "s9" });
    answer("PUT /signatures/s9/layout", empty());
    answer("POST /signatures/s9/send", empty());
    const props = open();
    await flush();
    screen.getByText("1 free send left this month.");
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("lease");
    expect(button("Send to signers").disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Signer 1 email"), { target: { value: "ann@x.org" } });
    fireEvent.click(button("Send to 1 signer"));
    await flush();
    expect(sent.filter((s) => !s.startsWith("GET"))).toEqual(["POST /signatures", "PUT /signatures/s9/layout", "POST /signatures/s9/send"]);
    expect(props.onNotice).toHaveBeenCalledWith("Sent for signature.");
    expect(props.onSent).toHaveBeenCalledTimes(1);
  });

  it("a failing layout stops before the send step and stays open with the error", async () => {
    answer("POST /signatures", { id: "s9" });
    answer("PUT /signatures/s9/layout", failing(400, "recipients.email must be an email"));
    const props = open();
    await flush();
    fireEvent.change(screen.getByLabelText("Signer 1 email"), { target: { value: "ann@x.org" } });
    fireEvent.click(button("Send to 1 signer"));
    await flush();
    screen.getByText("recipients.email must be an email");
    expect(sent).not.toContain("POST /signatures/s9/send");
    expect(props.onSent).not.toHaveBeenCalled();
    expect(button("Send to 1 signer").disabled).toBe(false);
  });

  it("rows: at most ten, the add link comes back after a removal; a blocked allowance disables sending", async () => {
    answer("GET /signatures/entitlement", { isPro: false, freeRemaining: 0, freeAllowance: 3, balance: 2, envelopeCost: 3 });
    open(".pdf");
    await flush();
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("");
    for (let i = 0; i < 9; i++) fireEvent.click(button("+ Add another signer"));
    expect(screen.queryByRole("button", { name: "+ Add another signer" })).toBeNull();
    fireEvent.click(screen.getAllByRole("button", { name: "Remove" })[0]!);
    button("+ Add another signer");
    fireEvent.change(screen.getByLabelText("Title"), { target: { value: "T" } });
    fireEvent.change(screen.getByLabelText("Signer 1 email"), { target: { value: "a@x.org" } });
    screen.getByText("You’ve used your 3 free sends this month. Add credits on the web to send more.");
    expect(button("Send to 1 signer").disabled).toBe(true);
  });
});

describe("SignaturesPage", () => {
  it("lists requests with their state and loads again when the key changes", async () => {
    answer("GET /signatures", [request("SENT")], [request("COMPLETED", { signed: 1 }), request("DECLINED", { id: "s2", title: "NDA" })]);
    const { rerender } = render(<SignaturesPage signedIn refreshKey={0} onNotice={vi.fn()} />);
    await flush();
    expect(screen.getByRole("button", { name: /Lease/ }).textContent).toContain("Awaiting signatures · 0/1 signed");
    rerender(<SignaturesPage signedIn refreshKey={1} onNotice={vi.fn()} />);
    await flush();
    expect(screen.getByRole("button", { name: /Lease/ }).textContent).toContain("Completed · 1/1 signed");
    expect(screen.getByRole("button", { name: /NDA/ }).textContent).not.toContain("signed");
  });
});
