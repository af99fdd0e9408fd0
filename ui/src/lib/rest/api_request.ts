import { API_BASE } from "../config";
import { fetch_or_offline } from "./offline";
import { get_token } from "./token_store";

// Every authenticated call to the service. The response comes back whatever its status: reading
// it is the caller's. Async so that a header the fetch standard refuses rejects like any other
// failure instead of throwing before the caller holds a promise.
export async function api_request(path: string, init?: RequestInit): Promise<Response> {
  const token = get_token();
  const headers = new Headers(init?.headers);
  if (token) headers.set("Authorization", `Bearer ${token}`);
  return fetch_or_offline(API_BASE + path, { ...init, headers });
}
