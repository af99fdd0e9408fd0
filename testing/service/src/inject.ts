// Carries out the action of a fault rule on one exchange. Returns true when the fault answered
// (or killed) the request; otherwise the fault shapes the normal reply through ex.fault.
import zlib from "node:zlib";
import { drainBody, reply, type Exchange } from "./http.ts";
import { startRedirect } from "./redirects.ts";
import type { FaultAction, FaultRule } from "./faults.ts";
import type { Service } from "./service.ts";

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function faultBody(action: FaultAction): { bytes: Buffer; type: string } {
  if (action.rawBody !== undefined) {
    return { bytes: Buffer.from(action.rawBody, "base64"), type: "application/octet-stream" };
  }
  if (typeof action.body === "string") return { bytes: Buffer.from(action.body), type: "text/plain; charset=utf-8" };
  if (action.body === undefined) return { bytes: Buffer.alloc(0), type: "text/plain; charset=utf-8" };
  return { bytes: Buffer.from(JSON.stringify(action.body)), type: "application/json; charset=utf-8" };
}

function answerWith(ex: Exchange, action: FaultAction): void {
  const { bytes, type } = faultBody(action);
  const headers: Record<string, string> = { "Content-Type": action.contentType ?? type };
  if (action.gzip) {
    headers["Content-Encoding"] = "gzip";
    reply(ex, action.status ?? 200, headers, zlib.gzipSync(bytes));
    return;
  }
  reply(ex, action.status ?? 200, headers, bytes);
}

export async function injectFault(svc: Service, ex: Exchange, rule: FaultRule): Promise<boolean> {
  const action = rule.action;
  ex.entry.fault = rule.id;
  ex.fault = action;
  if (action.delayMs) await sleep(action.delayMs);
  if (action.drop) {
    ex.req.socket.destroy();
    return true;
  }
  if (action.redirect) {
    await drainBody(ex);
    startRedirect(svc, ex, action.redirect);
    return true;
  }
  if (action.status !== undefined || action.body !== undefined || action.rawBody !== undefined) {
    await drainBody(ex);
    answerWith(ex, action);
    return true;
  }
  return false;
}
