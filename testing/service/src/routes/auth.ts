// Desktop sign-in with email and password, the token refresh and the current user.
import crypto from "node:crypto";
import { authenticate, findByEmail, issueToken, passwordMatches } from "../accounts.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import type { Account } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";
import { checkShape } from "../validate.ts";

export const BAD_LOGIN_TEXT = "Invalid email or password";

function userRecord(account: Account): object {
  return { id: account.id, email: account.email };
}

/** A two-step account gets a step token instead; the second step is not offered here yet. */
async function login({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, { email: { type: "string" }, password: { type: "string" } });
  const account = findByEmail(svc, body.email as string);
  if (!account || !passwordMatches(account, body.password as string)) throw new HttpError(401, BAD_LOGIN_TEXT);
  if (account.twoStep) {
    replyJson(ex, 201, { mfaRequired: true, mfaToken: crypto.randomBytes(24).toString("base64url"), mfaEnabled: true });
    return;
  }
  replyJson(ex, 201, { token: issueToken(svc, account), user: userRecord(account) });
}

async function refresh({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  replyJson(ex, 201, { token: issueToken(svc, account) });
}

async function me({ svc, ex }: RouteContext): Promise<void> {
  replyJson(ex, 200, userRecord(authenticate(svc, ex)));
}

export const authRoutes: Route[] = [
  { method: "POST", pattern: "/auth/desktop/login", handler: login },
  { method: "POST", pattern: "/auth/desktop/refresh", handler: refresh },
  { method: "GET", pattern: "/auth/me", handler: me },
];
