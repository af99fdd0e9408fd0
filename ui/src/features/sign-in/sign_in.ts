// The calls that sign a user in and keep the session: password and two-step, the browser sign-in
// through the host's loopback, the current user and the token refresh.
import { answer_of } from "../../lib/api/call";
import { read_json_or_error, read_json_or_fixed_error } from "../../lib/api/readers";
import { API_BASE, DESKTOP_AUTH_URL } from "../../lib/config";
import { send_request } from "../../lib/rest/api_request";
import { discard_body } from "../../lib/rest/bounded_body";
import { report_session_ended, while_renewing } from "../../lib/rest/session_end";
import { fetch_or_offline } from "../../lib/rest/offline";
import { clear_token, get_token, token_store } from "../../lib/rest/token_store";
import { code_challenge, make_code_verifier, make_state } from "./pkce";

export interface User {
  name?: string;
  email: string;
}

interface LoginResp {
  token: string;
  user: User;
  mfaRequired?: boolean;
  mfaToken?: string;
  mfaEnabled?: boolean;
}

export type PasswordSignIn = { mfaRequired: true; mfaToken: string; mfaEnabled: boolean } | { user: User };

export interface BrowserAuthBridge {
  openUrl(url: string): Promise<void>;
  startLoopback(): Promise<number>;
  onCallback(handler: (url: string) => void): Promise<() => void>;
}

export const SIGN_IN_TIMEOUT_MS = 300_000;

export const NOT_SET_UP_TEXT = "Browser sign-in is not set up on this app.";
export const TIMED_OUT_TEXT = "Sign-in timed out. Please try again.";
export const START_FAILED_TEXT = "Could not start sign-in.";
export const STATE_MISMATCH_TEXT = "Sign-in verification failed. Please try again.";
export const CANCELLED_TEXT = "Sign-in was cancelled.";

const JSON_HEADERS = { "Content-Type": "application/json" };

function post_json(body: unknown): RequestInit {
  return { method: "POST", headers: JSON_HEADERS, body: JSON.stringify(body) };
}

// Sign-in replies read their error text as every other endpoint does: the service's message
// (its first element when a list), else the call's fixed text.
async function signed_in(response: Response, fixed: string): Promise<User> {
  const reply = await read_json_or_error<LoginResp>(response, fixed);
  token_store().set(reply.token);
  return reply.user;
}

// Unauthenticated on purpose: a stored token never rides along with a password.
export async function sign_in_password(email: string, password: string): Promise<PasswordSignIn> {
  const fixed = "Could not sign in.";
  const response = await answer_of(fetch_or_offline(`${API_BASE}/auth/desktop/login`, post_json({ email, password })), fixed);
  const reply = await read_json_or_error<LoginResp>(response, fixed);
  if (reply.mfaRequired === true) {
    return { mfaRequired: true, mfaToken: String(reply.mfaToken ?? ""), mfaEnabled: reply.mfaEnabled === true };
  }
  token_store().set(reply.token);
  return { user: reply.user };
}

export async function verify_mfa(mfaToken: string, code: string): Promise<{ user: User }> {
  const fixed = "Invalid code.";
  const response = await answer_of(fetch_or_offline(`${API_BASE}/auth/desktop/mfa`, post_json({ mfaToken, code })), fixed);
  return { user: await signed_in(response, fixed) };
}

let bridge: BrowserAuthBridge | null = null;

export function register_browser_auth_bridge(hooks: BrowserAuthBridge): void {
  bridge = hooks;
}

export function browser_auth_url(port: number, state: string, challenge: string): string {
  return `${DESKTOP_AUTH_URL}?port=${port}&state=${encodeURIComponent(state)}&code_challenge=${challenge}`;
}

// Whichever comes first settles the wait: the callback, the time-out, a failed subscription or a
// browser that cannot be opened. A refused open ends the attempt at once with that refusal, so
// the dialog does not sit busy for five minutes with nothing to wait for.
function wait_for_callback(hooks: BrowserAuthBridge, auth_url: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let settled = false;
    let unsubscribe: (() => void) | null = null;
    const settle = (): boolean => {
      if (settled) return false;
      settled = true;
      clearTimeout(timer);
      unsubscribe?.();
      return true;
    };
    const timer = setTimeout(() => {
      if (settle()) reject(new Error(TIMED_OUT_TEXT));
    }, SIGN_IN_TIMEOUT_MS);
    hooks
      .onCallback((url) => {
        if (settle()) resolve(url);
      })
      .then(
        (stop) => {
          if (settled) {
            stop();
            return;
          }
          unsubscribe = stop;
          hooks.openUrl(auth_url).catch((failure: unknown) => {
            if (settle()) reject(failure);
          });
        },
        (failure: unknown) => {
          if (settle()) reject(failure instanceof Error ? failure : new Error(START_FAILED_TEXT));
        },
      );
  });
}

function callback_params(url: string): URLSearchParams | null {
  try {
    return new URL(url).searchParams;
  } catch {
    return null;
  }
}

export async function sign_in_browser(): Promise<User> {
  const hooks = bridge;
  if (!hooks) throw new Error(NOT_SET_UP_TEXT);
  const verifier = make_code_verifier();
  const challenge = await code_challenge(verifier);
  const state = make_state();
  const port = await hooks.startLoopback();
  const params = callback_params(await wait_for_callback(hooks, browser_auth_url(port, state, challenge)));
  // A redirect that cannot even be read proves nothing about its origin: it fails like a wrong state.
  if (params === null || params.get("state") !== state) throw new Error(STATE_MISMATCH_TEXT);
  const code = params.get("code");
  if (!code) throw new Error(CANCELLED_TEXT);
  const fixed = "Could not complete sign-in.";
  const response = await answer_of(send_request("/auth/desktop/exchange", post_json({ code, codeVerifier: verifier })), fixed);
  return signed_in(response, fixed);
}

export async function fetch_current_user(): Promise<User | null> {
  if (!get_token()) return null;
  try {
    const response = await send_request("/auth/me");
    if (!response.ok) discard_body(response);
    if (response.status === 401) {
      clear_token();
      return null;
    }
    if (!response.ok) return null;
    return await read_json_or_fixed_error<User>(response, "");
  } catch {
    return null;
  }
}

export function refresh_session(): Promise<string | null> {
  return get_token() ? while_renewing(renew_token()) : Promise.resolve(null);
}

async function renew_token(): Promise<string | null> {
  try {
    const response = await send_request("/auth/desktop/refresh", { method: "POST" });
    if (!response.ok) discard_body(response);
    if (response.status === 401) {
      clear_token();
      report_session_ended();
      return null;
    }
    if (!response.ok) return null;
    const reply = await read_json_or_fixed_error<{ token?: unknown }>(response, "");
    if (typeof reply.token !== "string" || reply.token === "") return null;
    token_store().set(reply.token);
    return reply.token;
  } catch {
    return null;
  }
}
