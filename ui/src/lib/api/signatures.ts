import { POST, call } from "./call";
import { read_json_or_error as R, read_unread_or_error as R_unread } from "./readers";
import type { SignatureEntitlement, SignatureRequest } from "./records";
import { api_path, json_init } from "./request_forms";

export function list_signature_requests(): Promise<SignatureRequest[]> {
  return call(api_path(["signatures"]), undefined, R<SignatureRequest[]>, "Could not load your signature requests.");
}

export function get_signature_request(id: string): Promise<SignatureRequest> {
  return call(api_path(["signatures", id]), undefined, R<SignatureRequest>, "Could not load the request.");
}

export function get_signature_entitlement(): Promise<SignatureEntitlement> {
  return call(api_path(["signatures", "entitlement"]), undefined, R<SignatureEntitlement>, "Could not load your allowance.");
}

export interface SignatureDraft {
  title: string;
  fileId: string;
  message?: string;
  ordered: boolean;
  requireOtp: boolean;
}

function present(text: string | undefined): string | undefined {
  const trimmed = text?.trim() ?? "";
  return trimmed === "" ? undefined : trimmed;
}

export function start_signature_request(draft: SignatureDraft): Promise<{ id: string }> {
  const body = {
    title: draft.title,
    fileId: draft.fileId,
    message: present(draft.message),
    ordered: draft.ordered,
    requireOtp: draft.requireOtp,
  };
  return call(api_path(["signatures"]), json_init("POST", body), R<{ id: string }>, "Could not start the request.");
}

export interface SignatureRecipientEntry {
  email: string;
  name?: string;
  order: number;
}

export interface SignatureField {
  recipientIndex: number;
  type: "SIGNATURE";
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
  required: boolean;
}

export function save_signature_layout(id: string, recipients: SignatureRecipientEntry[], fields: SignatureField[]): Promise<unknown> {
  return call(api_path(["signatures", id, "layout"]), json_init("PUT", { recipients, fields }), R_unread, "Could not save the recipients.");
}

export function send_signature_request(id: string): Promise<unknown> {
  return call(api_path(["signatures", id, "send"]), POST, R_unread, "Could not send the request.");
}

export function remind_signers(id: string): Promise<unknown> {
  return call(api_path(["signatures", id, "remind"]), POST, R_unread, "Could not send a reminder.");
}

export function cancel_signature_request(id: string): Promise<unknown> {
  return call(api_path(["signatures", id, "cancel"]), POST, R_unread, "Could not cancel the request.");
}

export function get_signed_document(id: string): Promise<{ url: string }> {
  return call(api_path(["signatures", id, "signed"]), undefined, R<{ url: string }>, "The signed document is not ready yet.");
}

// One box per signer on the first page, stacked down from the top; from the eighth on they sit
// at the lowest place, on top of one another.
export function signature_fields(count: number): SignatureField[] {
  return Array.from({ length: count }, (_, i) => ({
    recipientIndex: i,
    type: "SIGNATURE" as const,
    page: 0,
    x: 0.55,
    y: Math.max(0.05, 0.82 - 0.11 * i),
    w: 0.36,
    h: 0.07,
    required: true,
  }));
}

export interface Signer {
  email: string;
  name?: string;
}

// Three steps, each waiting for the one before. A failure after the first leaves the new request
// unsent on the service, and reaches the caller as that step's error.
export async function send_for_signature(
  title: string,
  fileId: string,
  message: string | undefined,
  ordered: boolean,
  requireOtp: boolean,
  signers: Signer[],
): Promise<{ id: string }> {
  const { id } = await start_signature_request({ title, fileId, message, ordered, requireOtp });
  const recipients = signers.map((signer, index) => ({
    email: signer.email.trim(),
    name: present(signer.name),
    order: index + 1,
  }));
  await save_signature_layout(id, recipients, signature_fields(signers.length));
  await send_signature_request(id);
  return { id };
}
