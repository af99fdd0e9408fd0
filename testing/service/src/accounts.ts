// Accounts and bearer tokens. Passwords are kept as scrypt hashes and tokens as sha256 digests,
// so a --data folder never holds a usable secret.
import crypto from "node:crypto";
import { HttpError, type Exchange } from "./http.ts";
import { now, type Account } from "./state.ts";
import { persist, type Service } from "./service.ts";
import { newTotpSecret } from "./totp.ts";

export const GIB = 1024 * 1024 * 1024;
export const SINGLE_UPLOAD_LIMIT = 5 * GIB;

export const UNAUTHORIZED_TEXT = "Unauthorized";
export const VERIFY_EMAIL_TEXT = "Please verify your email address to continue.";

export interface AccountOptions {
  email?: string;
  password?: string;
  quota?: number;
  maxSingleUpload?: number;
  urlTtlSeconds?: number;
  unverified?: boolean;
  twoStep?: boolean;
}

export interface NewAccount {
  account: Account;
  password: string;
  token: string;
}

export function hashToken(token: string): string {
  return crypto.createHash("sha256").update(token).digest("hex");
}

export function hashPassword(password: string): string {
  const salt = crypto.randomBytes(16);
  const hash = crypto.scryptSync(password, salt, 32);
  return `scrypt:${salt.toString("hex")}:${hash.toString("hex")}`;
}

export function passwordMatches(account: Account, password: string): boolean {
  return hashMatches(account.passwordHash, password);
}

/** True when `password` is the one `stored` (a hashPassword result) was made from. */
export function hashMatches(stored: string, password: string): boolean {
  const [scheme, salt, hash] = stored.split(":");
  if (scheme !== "scrypt" || salt === undefined || hash === undefined) return false;
  const want = Buffer.from(hash, "hex");
  const got = crypto.scryptSync(password, Buffer.from(salt, "hex"), want.length);
  return crypto.timingSafeEqual(got, want);
}

/** A new bearer token for the account, beside the ones it has, as a sign-in on another device
 *  leaves this one signed in; a refresh names the token it replaces, which then stops working. */
export function issueToken(svc: Service, account: Account, replacing?: string): string {
  const token = newToken();
  const gone = replacing === undefined ? undefined : hashToken(replacing);
  account.tokenHashes = [...(account.tokenHashes ?? []).filter((hash) => hash !== gone), hashToken(token)];
  persist(svc);
  return token;
}

export function newToken(): string {
  return crypto.randomBytes(32).toString("base64url");
}

export function createAccount(svc: Service, options: AccountOptions): NewAccount {
  const id = crypto.randomUUID();
  const password = options.password ?? crypto.randomBytes(12).toString("base64url");
  const token = newToken();
  const account: Account = {
    id,
    email: options.email ?? `user-${id.slice(0, 8)}@example.test`,
    passwordHash: hashPassword(password),
    tokenHashes: [hashToken(token)],
    quota: options.quota ?? 100 * GIB,
    maxSingleUpload: options.maxSingleUpload ?? SINGLE_UPLOAD_LIMIT,
    urlTtlSeconds: options.urlTtlSeconds ?? 3600,
    unverified: options.unverified ?? false,
    twoStep: options.twoStep ?? false,
    totpSecret: options.twoStep ? newTotpSecret() : undefined,
    createdAt: now(),
  };
  svc.state.accounts[id] = account;
  persist(svc);
  return { account, password, token };
}

export function findByEmail(svc: Service, email: string): Account | undefined {
  return Object.values(svc.state.accounts).find((a) => a.email === email);
}

/** Gives the account a new password and token, e.g. the demo account on every start; every
 *  earlier token stops working. */
export function renewCredentials(svc: Service, account: Account, password: string): string {
  const token = newToken();
  account.passwordHash = hashPassword(password);
  account.tokenHashes = [hashToken(token)];
  persist(svc);
  return token;
}

export function bearerToken(ex: Exchange): string | undefined {
  const header = ex.req.headers.authorization;
  if (header === undefined || !header.startsWith("Bearer ")) return undefined;
  return header.slice("Bearer ".length);
}

export function accountByToken(svc: Service, token: string | undefined): Account | undefined {
  if (token === undefined || token === "") return undefined;
  const digest = hashToken(token);
  // A state file written before accounts kept several tokens has none that still count.
  return Object.values(svc.state.accounts).find((a) => (a.tokenHashes ?? []).includes(digest));
}

/** The account of an API request: 401 without a known token, 403 until the email is verified. */
export function authenticate(svc: Service, ex: Exchange): Account {
  const account = accountByToken(svc, bearerToken(ex));
  if (!account) throw new HttpError(401, UNAUTHORIZED_TEXT);
  if (account.unverified) throw new HttpError(403, VERIFY_EMAIL_TEXT);
  return account;
}
