import { api_request } from "../rest/api_request";
import type { ApiPath } from "./request_forms";

export type Reader<T> = (response: Response, fixed: string) => Promise<T>;

// One endpoint call: send, then read the reply with the endpoint's reader and fixed text.
export async function call<T>(path: ApiPath, init: RequestInit | undefined, reader: Reader<T>, fixed: string): Promise<T> {
  return reader(await api_request(path, init), fixed);
}

export const POST: RequestInit = { method: "POST" };
export const DELETE: RequestInit = { method: "DELETE" };
