// Turning a reply into a value or an error carrying the text the user sees. Each endpoint uses
// exactly one reader; the fixed text is the endpoint's own. Every body is read held to a size
// and to the idle limit (text_within): past either, the call fails with its fixed text.
import { discard_body, text_within } from "../rest/bounded_body";
import type { Reader } from "./call";

// An ordinary reply: one record, a setting, a short list of things a person made by hand.
export const JSON_MAX_BYTES = 1024 * 1024;
// A list of a drive's items that comes unpaged (a folder, search, Trash, duplicates): a folder of
// 10,000 files is 2.6 MB with short names, and thumbnail addresses can double a record.
export const LISTING_MAX_BYTES = 8 * 1024 * 1024;
// An error reply carries a message, nothing more.
export const ERROR_MAX_BYTES = 64 * 1024;

function is_ok(response: Response): boolean {
  return response.status >= 200 && response.status < 300;
}

// Only a text is a message: anything else would reach the user as "[object Object]".
function server_message(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const message = (body as { message?: unknown }).message;
  const first: unknown = Array.isArray(message) ? message[0] : message;
  return typeof first === "string" && first !== "" ? first : null;
}

async function error_from_body(response: Response, fixed: string): Promise<Error> {
  try {
    const text = await text_within(response, ERROR_MAX_BYTES);
    return new Error((text === null ? null : server_message(JSON.parse(text))) ?? fixed);
  } catch {
    return new Error(fixed);
  }
}

async function json_body<T>(response: Response, most: number, fixed: string): Promise<T> {
  const text = await text_within(response, most);
  if (text === null) throw new Error(fixed);
  return JSON.parse(text) as T;
}

// The fixed text, with the error body cancelled unread.
function fixed_error(response: Response, fixed: string): Error {
  discard_body(response);
  return new Error(fixed);
}

// R for a reply held to `most` bytes: the server's own message when it gives one.
export function read_json_within<T>(most: number): Reader<T> {
  return async (response, fixed) => {
    if (!is_ok(response)) throw await error_from_body(response, fixed);
    return json_body<T>(response, most, fixed);
  };
}

// F for a reply held to `most` bytes: always the fixed text.
export function read_json_within_or_fixed_error<T>(most: number): Reader<T> {
  return async (response, fixed) => {
    if (!is_ok(response)) throw fixed_error(response, fixed);
    return json_body<T>(response, most, fixed);
  };
}

// R: the server's own message when it gives one.
export function read_json_or_error<T>(response: Response, fixed: string): Promise<T> {
  return read_json_within<T>(JSON_MAX_BYTES)(response, fixed);
}

// F: always the fixed text; the error body is not read.
export function read_json_or_fixed_error<T>(response: Response, fixed: string): Promise<T> {
  return read_json_within_or_fixed_error<T>(JSON_MAX_BYTES)(response, fixed);
}

// R and F for an unpaged list of a drive's items.
export function read_listing_or_error<T>(response: Response, fixed: string): Promise<T> {
  return read_json_within<T>(LISTING_MAX_BYTES)(response, fixed);
}

export function read_listing_or_fixed_error<T>(response: Response, fixed: string): Promise<T> {
  return read_json_within_or_fixed_error<T>(LISTING_MAX_BYTES)(response, fixed);
}

// K: success carries nothing.
export async function expect_ok_or_fixed_error(response: Response, fixed: string): Promise<void> {
  if (!is_ok(response)) throw fixed_error(response, fixed);
  discard_body(response);
}

// For replies nobody reads: any 2xx is success, whatever its body (none, 204, not JSON, too
// large or stalled), so an action that worked is never reported as failed (and never invites a
// second attempt).
async function parse_if_json(response: Response): Promise<unknown> {
  try {
    const text = await text_within(response, JSON_MAX_BYTES);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null;
  }
}

export async function read_unread_or_error(response: Response, fixed: string): Promise<unknown> {
  if (is_ok(response)) return parse_if_json(response);
  throw await error_from_body(response, fixed);
}

export async function read_unread_or_fixed_error(response: Response, fixed: string): Promise<unknown> {
  if (is_ok(response)) return parse_if_json(response);
  throw fixed_error(response, fixed);
}
