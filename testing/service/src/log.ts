// The request log read by tests through the control API. Kept in memory only: it holds bearer
// tokens, which tests compare, so it is never written to the --data folder.
import type { IncomingMessage } from "node:http";

export interface LogEntry {
  seq: number;
  time: string;
  origin: "api" | "object";
  method: string;
  /** Raw request target: path and query exactly as received. */
  path: string;
  headers: Record<string, string>;
  bodyLength: number;
  json?: unknown;
  accountId: string | null;
  status: number | null;
  fault: number | null;
}

const LOG_LIMIT = 20_000;

export class RequestLog {
  private entries: LogEntry[] = [];
  private seq = 0;

  /** Appends the entry, giving it the next sequence number. */
  record(entry: LogEntry): LogEntry {
    this.seq += 1;
    entry.seq = this.seq;
    this.entries.push(entry);
    if (this.entries.length > LOG_LIMIT) this.entries.splice(0, this.entries.length - LOG_LIMIT);
    return entry;
  }

  head(): number {
    return this.seq;
  }

  after(seq: number, filter: (e: LogEntry) => boolean): LogEntry[] {
    return this.entries.filter((e) => e.seq > seq && filter(e));
  }

  clear(): void {
    this.entries = [];
  }
}

export function newEntry(origin: LogEntry["origin"], req: IncomingMessage): LogEntry {
  return {
    seq: 0,
    time: new Date().toISOString(),
    origin,
    method: req.method ?? "",
    path: req.url ?? "",
    headers: joinedHeaders(req),
    bodyLength: 0,
    accountId: null,
    status: null,
    fault: null,
  };
}

/** Header names lower-cased; a header sent several times keeps every value, joined by ", ". */
function joinedHeaders(req: IncomingMessage): Record<string, string> {
  const headers: Record<string, string> = {};
  const raw = req.rawHeaders;
  for (let i = 0; i + 1 < raw.length; i += 2) {
    const name = raw[i]!.toLowerCase();
    headers[name] = name in headers ? `${headers[name]}, ${raw[i + 1]}` : raw[i + 1]!;
  }
  return headers;
}
