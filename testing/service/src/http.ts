// The request/reply plumbing shared by both listeners: one Exchange per request, carrying what the
// log and the fault rules need, and reply helpers that honour the reply-shaping faults.
import type { IncomingMessage, ServerResponse } from "node:http";
import { Readable } from "node:stream";
import type { LogEntry } from "./log.ts";
import type { FaultAction } from "./faults.ts";

export type OriginTag = "api" | "object";

export interface Exchange {
  req: IncomingMessage;
  res: ServerResponse;
  origin: OriginTag;
  method: string;
  url: URL;
  entry: LogEntry;
  fault: FaultAction | undefined;
}

export class HttpError extends Error {
  constructor(readonly status: number, message: string) {
    super(message);
  }
}

const REASONS: Record<number, string> = {
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  409: "Conflict",
  411: "Length Required",
  413: "Payload Too Large",
  415: "Unsupported Media Type",
  500: "Internal Server Error",
};

export function errorBody(status: number, message: string): object {
  return { statusCode: status, message, error: REASONS[status] ?? "Error" };
}

/** Sends a whole reply, cut short or unframed when a fault asks for it. */
export function reply(ex: Exchange, status: number, headers: Record<string, string>, body: Buffer | string): void {
  const bytes = ex.fault?.emptyBody ? Buffer.alloc(0) : typeof body === "string" ? Buffer.from(body) : body;
  ex.entry.status = status;
  if (!ex.res.hasHeader("Content-Type") && !headers["Content-Type"] && bytes.length > 0) {
    headers["Content-Type"] = "application/octet-stream";
  }
  const cut = ex.fault?.cutAfter;
  if (ex.fault?.chunked || status === 204) {
    ex.res.writeHead(status, headers);
  } else {
    ex.res.writeHead(status, { ...headers, "Content-Length": String(bytes.length) });
  }
  if (cut !== undefined && cut < bytes.length) {
    ex.res.write(bytes.subarray(0, cut), () => ex.res.destroy());
    return;
  }
  ex.res.end(bytes);
}

export function replyJson(ex: Exchange, status: number, value: unknown): void {
  reply(ex, status, { "Content-Type": "application/json; charset=utf-8" }, JSON.stringify(value));
}

export function replyError(ex: Exchange, status: number, message: string): void {
  replyJson(ex, status, errorBody(status, message));
}

/** Streams a file-backed reply; Content-Length is sent unless a fault asks for a chunked body. */
export function replyStream(
  ex: Exchange,
  status: number,
  headers: Record<string, string>,
  body: Readable,
  length: number,
): void {
  ex.entry.status = status;
  const framed = ex.fault?.chunked ? headers : { ...headers, "Content-Length": String(length) };
  ex.res.writeHead(status, framed);
  const cut = ex.fault?.cutAfter;
  if (cut === undefined) {
    body.pipe(ex.res);
    return;
  }
  let sent = 0;
  body.on("data", (chunk: Buffer) => {
    if (sent >= cut) return;
    const piece = chunk.subarray(0, cut - sent);
    sent += piece.length;
    if (sent < cut) {
      ex.res.write(piece);
      return;
    }
    body.destroy();
    ex.res.write(piece, () => ex.res.destroy());
  });
  body.on("end", () => ex.res.end());
}

/** Reads a request body into memory, refusing more than `limit` bytes. */
export async function readBody(ex: Exchange, limit: number): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let total = 0;
  for await (const chunk of ex.req as AsyncIterable<Buffer>) {
    total += chunk.length;
    ex.entry.bodyLength = total;
    if (total > limit) throw new HttpError(413, "Request body too large");
    chunks.push(chunk);
  }
  return Buffer.concat(chunks);
}

const JSON_LOG_LIMIT = 1 << 20;

/** Reads whatever body is left, so an early reply still reaches the client; a JSON body is still logged. */
export async function drainBody(ex: Exchange): Promise<void> {
  const kept: Buffer[] = [];
  let total = ex.entry.bodyLength;
  for await (const chunk of ex.req as AsyncIterable<Buffer>) {
    total += chunk.length;
    if (total <= JSON_LOG_LIMIT) kept.push(chunk);
  }
  ex.entry.bodyLength = total;
  if (ex.entry.json === undefined && total <= JSON_LOG_LIMIT && isJsonContentType(ex.req.headers["content-type"])) {
    try {
      ex.entry.json = JSON.parse(Buffer.concat(kept).toString("utf8"));
    } catch {
      // not JSON after all: the log keeps its length only
    }
  }
}

export function isJsonContentType(value: string | undefined): boolean {
  return (value ?? "").split(";")[0]!.trim().toLowerCase() === "application/json";
}

/** Reads a JSON object body the way a strict service does: JSON content type, one object. */
export async function readJsonObject(ex: Exchange, limit = 1 << 20): Promise<Record<string, unknown>> {
  const raw = await readBody(ex, limit);
  if (!isJsonContentType(ex.req.headers["content-type"])) {
    throw new HttpError(415, "Content-Type must be application/json");
  }
  let value: unknown;
  try {
    value = JSON.parse(raw.toString("utf8"));
  } catch {
    throw new HttpError(400, "Unexpected token in JSON body");
  }
  ex.entry.json = value;
  if (value === null || typeof value !== "object" || Array.isArray(value)) {
    throw new HttpError(400, "Request body must be a JSON object");
  }
  return value as Record<string, unknown>;
}
