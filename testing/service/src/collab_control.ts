// Control calls for what happens outside the account: the clock that link and request expiries
// follow, the signature allowance, and signers acting on the service's signing pages.
import { accountByToken } from "./accounts.ts";
import { collabNow, setClockOffset } from "./collab_state.ts";
import { readContent, storeContent } from "./content.ts";
import { HttpError, readJsonObject, replyJson } from "./http.ts";
import { allowanceOf } from "./routes/signatures.ts";
import { persist } from "./service.ts";
import { checkShape } from "./validate.ts";
import type { Route, RouteContext } from "./router.ts";

async function postClock({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  if (Object.keys(body).join() !== "offsetMs" || !Number.isSafeInteger(body.offsetMs)) throw new HttpError(400, "offsetMs must be an integer");
  setClockOffset(svc, body.offsetMs as number);
  replyJson(ex, 200, { now: new Date(collabNow(svc)).toISOString() });
}

async function postEntitlement({ svc, ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, {
    token: { type: "string" },
    isPro: { type: "boolean", optional: true },
    freeAllowance: { type: "uint", optional: true },
    freeUsed: { type: "uint", optional: true },
    balance: { type: "uint", optional: true },
    envelopeCost: { type: "uint", optional: true },
  });
  const account = accountByToken(svc, body.token as string);
  if (!account) throw new HttpError(400, "token names no account");
  const { token: _token, ...change } = body;
  Object.assign(allowanceOf(svc, account), change);
  persist(svc);
  replyJson(ex, 200, allowanceOf(svc, account));
}

const ACTIONS = ["view", "sign", "decline"];

/** A signer opens, signs or declines. In an ordered request only the next signer may sign. */
async function postSignerAction({ svc, ex, params }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, { email: { type: "string" }, action: { type: "string" } });
  if (!ACTIONS.includes(body.action as string)) throw new HttpError(400, "action must be view, sign or decline");
  const request = svc.state.collab.signatures[params.id!];
  if (!request) throw new HttpError(404, "Signature request not found");
  const recipient = request.recipients.find((r) => r.email.toLowerCase() === (body.email as string).toLowerCase());
  if (!recipient) throw new HttpError(404, "No such signer");
  if (request.status !== "SENT") throw new HttpError(409, "This request is not awaiting signatures.");
  const now = new Date(collabNow(svc)).toISOString();
  if (body.action === "view") {
    if (recipient.status === "PENDING") recipient.status = "VIEWED";
  } else if (body.action === "decline") {
    recipient.status = "DECLINED";
    request.status = "DECLINED";
  } else {
    const waiting = request.recipients.find((r) => r.status !== "SIGNED");
    if (request.ordered && waiting !== recipient) throw new HttpError(409, "An earlier signer has not signed yet.");
    Object.assign(recipient, { status: "SIGNED", signedAt: now });
  }
  if (request.recipients.every((r) => r.status === "SIGNED")) {
    const file = svc.state.items[request.fileId];
    const owner = svc.state.accounts[request.accountId];
    if (file && owner) request.signedKey = storeContent(svc, owner, readContent(svc, file), "application/pdf");
    Object.assign(request, { status: "COMPLETED", completedAt: now });
  }
  persist(svc);
  replyJson(ex, 200, { status: request.status });
}

export const collabControlRoutes: Route[] = [
  { method: "POST", pattern: "/clock", handler: postClock },
  { method: "POST", pattern: "/entitlement", handler: postEntitlement },
  { method: "POST", pattern: "/signatures/:id/signer", handler: postSignerAction },
];
