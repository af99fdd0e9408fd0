// Desktop sign-in: email and password with an optional two-step code, the browser sign-in (the
// web host's page, a one-time code bound to a PKCE challenge, its exchange), the token refresh and
// the current user.
import crypto from "node:crypto";
import { authenticate, bearerToken, findByEmail, hashToken, issueToken, passwordMatches } from "../accounts.ts";
import { HttpError, readBody, readJsonObject, reply, replyJson, type Exchange } from "../http.ts";
import type { Account } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";
import type { Service } from "../service.ts";
import { secondStepMatches } from "../mfa.ts";
import { checkShape } from "../validate.ts";

export const BAD_LOGIN_TEXT = "Invalid email or password";
export const BAD_CODE_TEXT = "Invalid code";
export const MFA_EXPIRED_TEXT = "Your sign-in has expired. Please sign in again.";
export const BAD_EXCHANGE_CODE_TEXT = "Invalid or expired sign-in code";
export const BAD_VERIFIER_TEXT = "Code verifier does not match";

const PENDING_TTL_MS = 5 * 60_000;
const MFA_ATTEMPTS = 5;

interface PendingMfa {
  accountId: string;
  expiresAt: number;
  attemptsLeft: number;
}

interface PendingCode {
  accountId: string;
  challenge: string;
  expiresAt: number;
}

// Both live only in memory, keyed by digests: a restart ends every half-done sign-in.
interface AuthBook {
  mfa: Map<string, PendingMfa>;
  codes: Map<string, PendingCode>;
}

const books = new WeakMap<Service, AuthBook>();

function bookOf(svc: Service): AuthBook {
  let book = books.get(svc);
  if (!book) {
    book = { mfa: new Map(), codes: new Map() };
    books.set(svc, book);
  }
  return book;
}

/** The pending entry a secret names and its account, while the entry is still live. */
function pendingOf<T extends { accountId: string; expiresAt: number }>(
  svc: Service,
  book: Map<string, T>,
  secret: string,
): { key: string; found: T | undefined; account: Account | undefined } {
  const key = hashToken(secret);
  const found = book.get(key);
  const account = found && found.expiresAt > Date.now() ? svc.state.accounts[found.accountId] : undefined;
  return { key, found, account };
}

function userRecord(account: Account): object {
  return { id: account.id, email: account.email };
}

function signedIn(svc: Service, account: Account): object {
  return { token: issueToken(svc, account), user: userRecord(account) };
}

function checkPassword(svc: Service, email: string, password: string): Account {
  const account = findByEmail(svc, email);
  if (!account || !passwordMatches(account, password)) throw new HttpError(401, BAD_LOGIN_TEXT);
  return account;
}

export function pkceChallenge(verifier: string): string {
  return crypto.createHash("sha256").update(verifier, "utf8").digest("base64url");
}

async function login({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, { email: { type: "string" }, password: { type: "string" } });
  const account = checkPassword(svc, body.email as string, body.password as string);
  if (!account.twoStep) return replyJson(ex, 201, signedIn(svc, account));
  const mfaToken = crypto.randomBytes(24).toString("base64url");
  bookOf(svc).mfa.set(hashToken(mfaToken), {
    accountId: account.id,
    expiresAt: Date.now() + PENDING_TTL_MS,
    attemptsLeft: MFA_ATTEMPTS,
  });
  replyJson(ex, 201, { mfaRequired: true, mfaToken, mfaEnabled: true });
}

/** A wrong code may be retried a few times; after that, or once used, the step token is gone. */
async function mfa({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, { mfaToken: { type: "string" }, code: { type: "string" } });
  const pending = bookOf(svc).mfa;
  const { key, found, account } = pendingOf(svc, pending, body.mfaToken as string);
  if (!found || !account?.totpSecret) {
    pending.delete(key);
    throw new HttpError(401, MFA_EXPIRED_TEXT);
  }
  if (!secondStepMatches(svc, account, body.code as string)) {
    found.attemptsLeft -= 1;
    if (found.attemptsLeft <= 0) pending.delete(key);
    throw new HttpError(401, BAD_CODE_TEXT);
  }
  pending.delete(key);
  replyJson(ex, 201, signedIn(svc, account));
}

/** A code counts once, whatever the outcome, so an intercepted code that failed cannot be replayed. */
async function exchange({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, { code: { type: "string" }, codeVerifier: { type: "string" } });
  const codes = bookOf(svc).codes;
  const { key, found, account } = pendingOf(svc, codes, body.code as string);
  codes.delete(key);
  if (!found || !account) throw new HttpError(400, BAD_EXCHANGE_CODE_TEXT);
  const verifier = body.codeVerifier as string;
  if (!/^[A-Za-z0-9\-._~]{43,128}$/.test(verifier) || pkceChallenge(verifier) !== found.challenge) {
    throw new HttpError(400, BAD_VERIFIER_TEXT);
  }
  replyJson(ex, 201, signedIn(svc, account));
}

async function refresh({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  replyJson(ex, 201, { token: issueToken(svc, account, bearerToken(ex)) });
}

async function me({ svc, ex }: RouteContext): Promise<void> {
  replyJson(ex, 200, userRecord(authenticate(svc, ex)));
}

export const authRoutes: Route[] = [
  { method: "POST", pattern: "/auth/desktop/login", handler: login },
  { method: "POST", pattern: "/auth/desktop/mfa", handler: mfa },
  { method: "POST", pattern: "/auth/desktop/exchange", handler: exchange },
  { method: "POST", pattern: "/auth/desktop/refresh", handler: refresh },
  { method: "GET", pattern: "/auth/me", handler: me },
];

// The web host's desktop sign-in page. It takes the loopback port, the state and the S256
// challenge from its query, signs the account in with a form and sends the browser back to the
// loopback with a one-time code and the state unchanged.

interface DesktopRequest {
  port: number;
  state: string;
  challenge: string;
}

function desktopRequest(values: URLSearchParams): DesktopRequest {
  const port = Number(values.get("port"));
  const state = values.get("state") ?? "";
  const challenge = values.get("code_challenge") ?? "";
  if (!Number.isInteger(port) || port < 1 || port > 65535) throw new HttpError(400, "port must be a TCP port");
  if (state === "") throw new HttpError(400, "state should not be empty");
  if (!/^[A-Za-z0-9_-]{43}$/.test(challenge)) throw new HttpError(400, "code_challenge must be an S256 challenge");
  return { port, state, challenge };
}

function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function page(ex: Exchange, status: number, request: DesktopRequest, error: string | null): void {
  const hidden = (name: string, value: string | number) =>
    `<input type="hidden" name="${name}" value="${escapeHtml(String(value))}">`;
  const html = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Sign in to Lumenhold</title></head>
<body>
<h1>Sign in to Lumenhold</h1>
${error ? `<p id="error" role="alert">${escapeHtml(error)}</p>` : ""}
<form method="post" action="/desktop-auth">
${hidden("port", request.port)}${hidden("state", request.state)}${hidden("code_challenge", request.challenge)}
<label>Email <input name="email" type="email" autocomplete="username"></label>
<label>Password <input name="password" type="password" autocomplete="current-password"></label>
<label>Two-step code <input name="code" inputmode="numeric" autocomplete="one-time-code"></label>
<button type="submit" name="action" value="sign-in">Sign in</button>
<button type="submit" name="action" value="cancel">Cancel</button>
</form>
</body></html>`;
  reply(ex, status, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" }, html);
}

function redirectToLoopback(ex: Exchange, request: DesktopRequest, code: string | null): void {
  const query = new URLSearchParams();
  if (code !== null) query.set("code", code);
  else query.set("error", "access_denied");
  query.set("state", request.state);
  reply(ex, 302, { Location: `http://127.0.0.1:${request.port}/?${query}`, "Cache-Control": "no-store" }, "");
}

async function showDesktopAuth(svc: Service, ex: Exchange): Promise<void> {
  page(ex, 200, desktopRequest(ex.url.searchParams), null);
}

async function submitDesktopAuth(svc: Service, ex: Exchange): Promise<void> {
  const form = new URLSearchParams((await readBody(ex, 1 << 16)).toString("utf8"));
  const request = desktopRequest(form);
  if (form.get("action") === "cancel") return redirectToLoopback(ex, request, null);
  const account = findByEmail(svc, (form.get("email") ?? "").trim());
  if (!account || !passwordMatches(account, form.get("password") ?? "")) return page(ex, 401, request, BAD_LOGIN_TEXT);
  if (account.twoStep && !secondStepMatches(svc, account, (form.get("code") ?? "").trim())) {
    return page(ex, 401, request, BAD_CODE_TEXT);
  }
  const code = crypto.randomBytes(32).toString("base64url");
  bookOf(svc).codes.set(hashToken(code), {
    accountId: account.id,
    challenge: request.challenge,
    expiresAt: Date.now() + PENDING_TTL_MS,
  });
  redirectToLoopback(ex, request, code);
}

export const DESKTOP_AUTH_PATH = "/desktop-auth";

/** The web host's pages beside the API: only the desktop sign-in page is served. */
export async function handleWebPage(svc: Service, ex: Exchange): Promise<boolean> {
  if (ex.url.pathname !== DESKTOP_AUTH_PATH) return false;
  if (ex.method === "GET") await showDesktopAuth(svc, ex);
  else if (ex.method === "POST") await submitDesktopAuth(svc, ex);
  else throw new HttpError(404, `Cannot ${ex.method} ${ex.url.pathname}`);
  return true;
}
