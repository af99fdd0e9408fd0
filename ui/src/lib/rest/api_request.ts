import { API_BASE } from "../config";
import { discard_body } from "./bounded_body";
import { fetch_or_offline, type RequestKind } from "./offline";
import { SessionEndedError, renewal_settled, report_session_ended } from "./session_end";
import { clear_token, get_token } from "./token_store";

function with_token(init: RequestInit | undefined, token: string | null): RequestInit {
  const headers = new Headers(init?.headers);
  if (token) headers.set("Authorization", `Bearer ${token}`);
  return { ...init, headers };
}

// A call with the stored token, whatever the answer: for the calls that read a refusal themselves
// (the current user, the renewal, the sign-in exchange). Async so that a header the fetch
// standard refuses rejects like any other failure instead of throwing before the caller holds a
// promise.
export async function send_request(path: string, init?: RequestInit): Promise<Response> {
  return fetch_or_offline(API_BASE + path, with_token(init, get_token()));
}

function kind_of(init: RequestInit | undefined): RequestKind {
  const method = (init?.method ?? "GET").toUpperCase();
  return method === "GET" || method === "HEAD" ? "question" : "action";
}

function can_send_again(init: RequestInit | undefined): boolean {
  return !(typeof ReadableStream !== "undefined" && init?.body instanceof ReadableStream);
}

// Every other authenticated call. The response comes back whatever its status, reading it is the
// caller's, except a refusal of the token: sent again once when a renewal replaced the token
// under it, else the session has ended, which is reported and thrown in place of the reply.
export async function api_request(path: string, init?: RequestInit): Promise<Response> {
  const sent = get_token();
  const kind = kind_of(init);
  const response = await fetch_or_offline(API_BASE + path, with_token(init, sent), kind);
  if (response.status !== 401 || !sent) return response;
  discard_body(response);
  await renewal_settled();
  const current = get_token();
  if (current !== null && current !== sent && can_send_again(init)) {
    const again = await fetch_or_offline(API_BASE + path, with_token(init, current), kind);
    if (again.status !== 401) return again;
    discard_body(again);
  }
  if (get_token() !== null) {
    clear_token();
    report_session_ended();
  }
  throw new SessionEndedError();
}
