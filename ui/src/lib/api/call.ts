import { api_request } from "../rest/api_request";
import { NoProgressError } from "../rest/request_pace";
import type { ApiPath } from "./request_forms";

export type Reader<T> = (response: Response, fixed: string) => Promise<T>;

// A request whose reply never began, or fell behind its pace, fails with the call's own text, as
// a stalled body does; a slow action keeps its own text (see slow_action.ts).
export async function answer_of(request: Promise<Response>, fixed: string): Promise<Response> {
  try {
    return await request;
  } catch (error) {
    throw error instanceof NoProgressError ? new Error(fixed) : error;
  }
}

// One endpoint call: send, then read the reply with the endpoint's reader and fixed text.
export async function call<T>(path: ApiPath, init: RequestInit | undefined, reader: Reader<T>, fixed: string): Promise<T> {
  return reader(await answer_of(api_request(path, init), fixed), fixed);
}

export const POST: RequestInit = { method: "POST" };
export const DELETE: RequestInit = { method: "DELETE" };
