// Signature requests: a PDF of the drive sent to up to ten signers. A request is made as a draft,
// gets its recipients and boxes, and is sent; the signers act on the service's web pages (here
// through the control API), and the owner may remind them or cancel while it is open.
import crypto from "node:crypto";
import { authenticate } from "../accounts.ts";
import { collabNow, isEmail, type Allowance, type SignatureRecipient, type SignatureRecord } from "../collab_state.ts";
import { HttpError, readJsonObject, replyJson } from "../http.ts";
import { presign } from "../presign.ts";
import { persist, type Service } from "../service.ts";
import { getFile } from "../storage.ts";
import { checkShape } from "../validate.ts";
import type { Account } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

const MAX_SIGNERS = 10;
const FIELD_TYPES: readonly string[] = ["SIGNATURE", "INITIALS", "DATE", "TEXT"];
export const DEFAULT_ALLOWANCE = { isPro: false, freeAllowance: 3, balance: 0, envelopeCost: 1 };

function isoNow(svc: Service): string {
  return new Date(collabNow(svc)).toISOString();
}

/** The account's allowance, its free sends counted afresh in a new month. */
export function allowanceOf(svc: Service, account: Account): Allowance {
  const month = isoNow(svc).slice(0, 7);
  const book = svc.state.collab.allowances;
  const allowance = book[account.id] ?? { ...DEFAULT_ALLOWANCE, month, freeUsed: 0 };
  if (allowance.month !== month) Object.assign(allowance, { month, freeUsed: 0 });
  book[account.id] = allowance;
  return allowance;
}

function entitlementRecord(allowance: Allowance): object {
  const { isPro, freeAllowance, balance, envelopeCost } = allowance;
  return { isPro, freeRemaining: Math.max(0, freeAllowance - allowance.freeUsed), freeAllowance, balance, envelopeCost };
}

function summary(request: SignatureRecord): object {
  return {
    id: request.id,
    title: request.title,
    status: request.status,
    signers: request.recipients.length,
    signed: request.recipients.filter((r) => r.status === "SIGNED").length,
    createdAt: request.createdAt,
    sentAt: request.sentAt ?? undefined,
    completedAt: request.completedAt ?? undefined,
  };
}

function fullRecord(request: SignatureRecord): object {
  return {
    ...summary(request),
    fileId: request.fileId,
    message: request.message ?? undefined,
    ordered: request.ordered,
    requireOtp: request.requireOtp,
    recipients: request.recipients.map((r) => ({
      id: r.id,
      name: r.name ?? undefined,
      email: r.email,
      order: r.order,
      status: r.status,
      signedAt: r.signedAt ?? undefined,
    })),
  };
}

export function ownRequest(svc: Service, account: Account, id: string): SignatureRecord {
  const request = svc.state.collab.signatures[id];
  if (!request || request.accountId !== account.id) throw new HttpError(404, "Signature request not found");
  return request;
}

function isPdf(mimeType: string | null, name: string): boolean {
  return mimeType === "application/pdf" || name.toLowerCase().endsWith(".pdf");
}

async function entitlement({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const allowance = allowanceOf(svc, account);
  persist(svc);
  replyJson(ex, 200, entitlementRecord(allowance));
}

async function list({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const own = Object.values(svc.state.collab.signatures)
    .filter((r) => r.accountId === account.id)
    .sort((a, b) => (a.createdAt < b.createdAt ? 1 : a.createdAt > b.createdAt ? -1 : 0));
  replyJson(ex, 200, own.map(summary));
}

async function getOne({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  replyJson(ex, 200, fullRecord(ownRequest(svc, account, params.id!)));
}

async function create({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const body = await readJsonObject(ex);
  checkShape(body, {
    title: { type: "string" },
    fileId: { type: "string" },
    message: { type: "string", optional: true },
    ordered: { type: "boolean" },
    requireOtp: { type: "boolean" },
  });
  const title = (body.title as string).trim();
  if (title === "") throw new HttpError(400, "title should not be empty");
  const file = getFile(svc, account, body.fileId as string);
  if (!isPdf(file.mimeType, file.name)) throw new HttpError(400, "Only PDF documents can be sent for signature.");
  const message = typeof body.message === "string" && body.message.trim() !== "" ? body.message.trim() : null;
  const request: SignatureRecord = {
    id: crypto.randomUUID(),
    accountId: account.id,
    fileId: file.id,
    title,
    message,
    ordered: body.ordered as boolean,
    requireOtp: body.requireOtp as boolean,
    status: "DRAFT",
    recipients: [],
    fields: [],
    createdAt: isoNow(svc),
    sentAt: null,
    completedAt: null,
    reminders: 0,
    signedKey: null,
  };
  svc.state.collab.signatures[request.id] = request;
  persist(svc);
  replyJson(ex, 201, fullRecord(request));
}

function checkRecipients(value: unknown): SignatureRecipient[] {
  if (!Array.isArray(value) || value.length === 0) throw new HttpError(400, "recipients must contain at least 1 elements");
  if (value.length > MAX_SIGNERS) throw new HttpError(400, `recipients must contain no more than ${MAX_SIGNERS} elements`);
  const recipients = value.map((entry: unknown) => {
    if (entry === null || typeof entry !== "object" || Array.isArray(entry)) throw new HttpError(400, "each recipient must be an object");
    const r = entry as Record<string, unknown>;
    checkShape(r, { email: { type: "string" }, name: { type: "string", optional: true }, order: { type: "uint" } });
    const email = (r.email as string).trim();
    if (!isEmail(email)) throw new HttpError(400, "recipients.email must be an email");
    const name = typeof r.name === "string" && r.name.trim() !== "" ? r.name.trim() : null;
    return { id: crypto.randomUUID(), email, name, order: r.order as number, status: "PENDING" as const, signedAt: null };
  });
  const orders = recipients.map((r) => r.order).sort((a, b) => a - b);
  if (orders.some((order, i) => order !== i + 1)) throw new HttpError(400, "recipients must be numbered 1 to N");
  if (new Set(recipients.map((r) => r.email.toLowerCase())).size !== recipients.length) {
    throw new HttpError(400, "each recipient must have a different email");
  }
  return recipients.sort((a, b) => a.order - b.order);
}

function checkFields(value: unknown, recipients: number): SignatureRecord["fields"] {
  if (!Array.isArray(value)) throw new HttpError(400, "fields must be an array");
  const inUnit = (n: unknown): n is number => typeof n === "number" && n >= 0 && n <= 1;
  return value.map((entry: unknown) => {
    const f = (entry ?? {}) as Record<string, unknown>;
    const placed = inUnit(f.x) && inUnit(f.y) && inUnit(f.w) && inUnit(f.h) && f.x + f.w <= 1 && f.y + f.h <= 1;
    const known =
      Number.isSafeInteger(f.recipientIndex) && (f.recipientIndex as number) >= 0 && (f.recipientIndex as number) < recipients &&
      typeof f.type === "string" && FIELD_TYPES.includes(f.type) && Number.isSafeInteger(f.page) && (f.page as number) >= 0 &&
      typeof f.required === "boolean" && Object.keys(f).length === 8;
    if (!placed || !known) throw new HttpError(400, "each field needs recipientIndex, type, page, x, y, w, h and required, inside the page");
    return f as unknown as SignatureRecord["fields"][number];
  });
}

function openDraft(request: SignatureRecord): void {
  if (request.status !== "DRAFT") throw new HttpError(409, "Only a draft can be changed.");
}

async function layout({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const request = ownRequest(svc, account, params.id!);
  const body = await readJsonObject(ex);
  const extra = Object.keys(body).find((key) => key !== "recipients" && key !== "fields");
  if (extra !== undefined) throw new HttpError(400, `property ${extra} should not exist`);
  openDraft(request);
  const recipients = checkRecipients(body.recipients);
  const fields = checkFields(body.fields, recipients.length);
  Object.assign(request, { recipients, fields });
  persist(svc);
  replyJson(ex, 200, fullRecord(request));
}

/** Takes one send from the allowance: free sends first, then credits. */
function chargeSend(allowance: Allowance): void {
  if (allowance.isPro) return;
  if (allowance.freeUsed < allowance.freeAllowance) allowance.freeUsed += 1;
  else if (allowance.balance >= allowance.envelopeCost) allowance.balance -= allowance.envelopeCost;
  else throw new HttpError(402, "You have used your free sends this month. Add credits to send more.");
}

async function send({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const request = ownRequest(svc, account, params.id!);
  if (request.status !== "DRAFT") throw new HttpError(409, "This request has already been sent.");
  if (request.recipients.length === 0) throw new HttpError(400, "Add at least one signer before sending.");
  const unboxed = request.recipients.findIndex((_, i) => !request.fields.some((f) => f.recipientIndex === i && f.type === "SIGNATURE"));
  if (unboxed >= 0) throw new HttpError(400, `${request.recipients[unboxed]!.email} has no signature box.`);
  chargeSend(allowanceOf(svc, account));
  Object.assign(request, { status: "SENT", sentAt: isoNow(svc) });
  persist(svc);
  replyJson(ex, 200, summary(request));
}

async function remind({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const request = ownRequest(svc, account, params.id!);
  if (request.status !== "SENT") throw new HttpError(409, "Only a request awaiting signatures can be reminded.");
  request.reminders += 1;
  persist(svc);
  replyJson(ex, 200, { reminded: request.recipients.filter((r) => r.status !== "SIGNED").length });
}

async function cancel({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const request = ownRequest(svc, account, params.id!);
  if (request.status !== "SENT" && request.status !== "DRAFT") throw new HttpError(409, "This request can no longer be cancelled.");
  request.status = "CANCELLED";
  persist(svc);
  replyJson(ex, 200, summary(request));
}

async function signed({ svc, ex, params }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex);
  const request = ownRequest(svc, account, params.id!);
  if (request.status !== "COMPLETED" || request.signedKey === null) throw new HttpError(409, "The signed document is not ready yet.");
  replyJson(ex, 200, { url: presign(svc, "GET", request.signedKey, account.urlTtlSeconds) });
}

// The entitlement is matched before {id}: "entitlement" is no request's id.
export const signatureRoutes: Route[] = [
  { method: "GET", pattern: "/signatures/entitlement", handler: entitlement },
  { method: "GET", pattern: "/signatures", handler: list },
  { method: "POST", pattern: "/signatures", handler: create },
  { method: "GET", pattern: "/signatures/:id", handler: getOne },
  { method: "PUT", pattern: "/signatures/:id/layout", handler: layout },
  { method: "POST", pattern: "/signatures/:id/send", handler: send },
  { method: "POST", pattern: "/signatures/:id/remind", handler: remind },
  { method: "POST", pattern: "/signatures/:id/cancel", handler: cancel },
  { method: "GET", pattern: "/signatures/:id/signed", handler: signed },
];
