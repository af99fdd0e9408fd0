// Small HTTP helpers shared by the stand-in's tests.
import type { TestService } from "../src/testing.ts";

export interface ApiReply {
  status: number;
  headers: Headers;
  text: string;
  json: any;
}

async function toReply(res: Response): Promise<ApiReply> {
  const text = await res.text();
  let json: unknown = undefined;
  try {
    json = JSON.parse(text);
  } catch {
    // not JSON: tests look at text
  }
  return { status: res.status, headers: res.headers, text, json };
}

export async function api(
  svc: TestService,
  token: string | null,
  method: string,
  path: string,
  body?: unknown,
): Promise<ApiReply> {
  const headers: Record<string, string> = {};
  if (token !== null) headers.Authorization = `Bearer ${token}`;
  const init: RequestInit = { method, headers };
  if (body !== undefined) {
    headers["Content-Type"] = "application/json";
    init.body = JSON.stringify(body);
  }
  return toReply(await fetch(`${svc.apiBase}${path}`, init));
}

export async function putObject(url: string, bytes: Buffer): Promise<ApiReply> {
  return toReply(await fetch(url, { method: "PUT", body: bytes }));
}

export async function getObject(url: string): Promise<{ status: number; headers: Headers; bytes: Buffer }> {
  const res = await fetch(url);
  return { status: res.status, headers: res.headers, bytes: Buffer.from(await res.arrayBuffer()) };
}

/** Upload through upload-url, PUT and confirm; returns the new file's record. */
export async function uploadSmall(
  svc: TestService,
  token: string,
  name: string,
  bytes: Buffer,
  folderId: string | null = null,
): Promise<any> {
  const granted = await api(svc, token, "POST", "/storage/upload-url", {
    folderId,
    mimeType: "application/octet-stream",
    name,
    size: bytes.length,
  });
  if (granted.status !== 201) throw new Error(`upload-url: ${granted.status} ${granted.text}`);
  const put = await putObject(granted.json.url, bytes);
  if (put.status !== 200) throw new Error(`PUT: ${put.status} ${put.text}`);
  const confirmed = await api(svc, token, "POST", "/storage/confirm", { folderId, key: granted.json.key, name });
  if (confirmed.status !== 201) throw new Error(`confirm: ${confirmed.status} ${confirmed.text}`);
  return confirmed.json;
}

export async function download(svc: TestService, token: string, fileId: string): Promise<Buffer> {
  const link = await api(svc, token, "GET", `/storage/files/${fileId}/download-url`);
  if (link.status !== 200) throw new Error(`download-url: ${link.status} ${link.text}`);
  const got = await getObject(link.json.url);
  if (got.status !== 200) throw new Error(`GET object: ${got.status}`);
  return got.bytes;
}
