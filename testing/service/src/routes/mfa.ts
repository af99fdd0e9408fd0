// Two-step sign-in from the account's settings: status, set-up with a QR code and key, enable with
// the first code, disable and new recovery codes with the password and a code.
import { authenticate, passwordMatches } from "../accounts.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { newRecoveryCodes, otpauthUri, qrDataUrl, secondStepMatches, type MfaAccount } from "../mfa.ts";
import { persist } from "../service.ts";
import { newTotpSecret, totpMatches } from "../totp.ts";
import { checkShape } from "../validate.ts";
import type { Route, RouteContext } from "../router.ts";

export const NO_SETUP_TEXT = "Start two-factor setup first.";
export const ALREADY_ON_TEXT = "Two-factor authentication is already enabled.";
export const NOT_ON_TEXT = "Two-factor authentication is not enabled.";
export const BAD_MFA_CODE_TEXT = "Invalid two-factor code";
export const BAD_PASSWORD_TEXT = "Password is incorrect";
export const MFA_REQUIRED_TEXT = "Two-factor authentication is required for your account.";

function mfaAccount(ctx: RouteContext): MfaAccount {
  return authenticate(ctx.svc, ctx.ex) as MfaAccount;
}

async function status(ctx: RouteContext): Promise<void> {
  const account = mfaAccount(ctx);
  replyJson(ctx.ex, 200, {
    enabled: account.twoStep,
    required: account.mfaRequired === true,
    recoveryCodesRemaining: account.twoStep ? (account.recoveryCodeHashes ?? []).length : 0,
  });
}

/** Each set-up hands out a fresh secret; only the latest one can be confirmed. */
async function setup(ctx: RouteContext): Promise<void> {
  const account = mfaAccount(ctx);
  if (account.twoStep) throw new HttpError(400, ALREADY_ON_TEXT);
  const secret = newTotpSecret();
  account.pendingTotpSecret = secret;
  persist(ctx.svc);
  replyJson(ctx.ex, 201, { qrCode: qrDataUrl(otpauthUri(account, secret)), manualKey: secret });
}

async function enable(ctx: RouteContext): Promise<void> {
  const account = mfaAccount(ctx);
  const body = await readJsonObject(ctx.ex);
  checkShape(body, { code: { type: "string" } });
  if (account.twoStep) throw new HttpError(400, ALREADY_ON_TEXT);
  const secret = account.pendingTotpSecret;
  if (secret === undefined) throw new HttpError(400, NO_SETUP_TEXT);
  if (!totpMatches(secret, (body.code as string).trim())) throw new HttpError(400, BAD_MFA_CODE_TEXT);
  account.twoStep = true;
  account.totpSecret = secret;
  delete account.pendingTotpSecret;
  replyJson(ctx.ex, 201, { recoveryCodes: newRecoveryCodes(ctx.svc, account) });
}

/** The password and a current code (or an unused recovery code) of an account that has two-step on. */
async function provenAccount(ctx: RouteContext): Promise<MfaAccount> {
  const account = mfaAccount(ctx);
  const body = await readJsonObject(ctx.ex);
  checkShape(body, { password: { type: "string" }, code: { type: "string" } });
  if (!account.twoStep) throw new HttpError(400, NOT_ON_TEXT);
  if (!passwordMatches(account, body.password as string)) throw new HttpError(401, BAD_PASSWORD_TEXT);
  if (!secondStepMatches(ctx.svc, account, (body.code as string).trim())) throw new HttpError(401, BAD_MFA_CODE_TEXT);
  return account;
}

async function disable(ctx: RouteContext): Promise<void> {
  const account = await provenAccount(ctx);
  if (account.mfaRequired) throw new HttpError(403, MFA_REQUIRED_TEXT);
  account.twoStep = false;
  delete account.totpSecret;
  delete account.recoveryCodeHashes;
  persist(ctx.svc);
  replyJson(ctx.ex, 201, { enabled: false });
}

async function regenerate(ctx: RouteContext): Promise<void> {
  const account = await provenAccount(ctx);
  replyJson(ctx.ex, 201, { recoveryCodes: newRecoveryCodes(ctx.svc, account) });
}

export const mfaRoutes: Route[] = [
  { method: "GET", pattern: "/auth/mfa/status", handler: status },
  { method: "POST", pattern: "/auth/mfa/setup", handler: setup },
  { method: "POST", pattern: "/auth/mfa/enable", handler: enable },
  { method: "POST", pattern: "/auth/mfa/disable", handler: disable },
  { method: "POST", pattern: "/auth/mfa/recovery-codes/regenerate", handler: regenerate },
];
