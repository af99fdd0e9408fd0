// The two loopback listeners and the path every request takes: log, CORS, faults, routes.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { accountByToken, bearerToken } from "./accounts.ts";
import { CONTROL_PREFIX, handleControl } from "./control.ts";
import { answerPreflight, applyCors, isPreflight } from "./cors.ts";
import { drainBody, HttpError, replyError, type Exchange, type OriginTag } from "./http.ts";
import { injectFault } from "./inject.ts";
import { accountOfKey, handleObjectRequest, keyOfPath } from "./objects.ts";
import { continueRedirect, HOP_PREFIX } from "./redirects.ts";
import { newEntry } from "./log.ts";
import { handlePublicPage } from "./public_pages.ts";
import { findRoute } from "./router.ts";
import { apiRoutes } from "./routes/index.ts";
import { handleUpdateHost } from "./updates.ts";
import { handleWebPage } from "./routes/auth.ts";
import type { Service } from "./service.ts";

const API_PREFIX = "/api";

function accountOfRequest(svc: Service, ex: Exchange): string | null {
  if (ex.origin === "object") return accountOfKey(keyOfPath(ex.url.pathname));
  return accountByToken(svc, bearerToken(ex))?.id ?? null;
}

async function handleApi(svc: Service, ex: Exchange): Promise<void> {
  const pathname = ex.url.pathname;
  const inside = pathname.startsWith(`${API_PREFIX}/`);
  const found = inside ? findRoute(apiRoutes, ex.method, pathname.slice(API_PREFIX.length)) : null;
  if (!found && !inside && ((await handleWebPage(svc, ex)) || (await handlePublicPage(svc, ex)) || (await handleUpdateHost(svc, ex)))) {
    return;
  }
  if (!found) throw new HttpError(404, `Cannot ${ex.method} ${pathname}`);
  await found.route.handler({ svc, ex, params: found.params });
}

async function route(svc: Service, ex: Exchange): Promise<void> {
  if (ex.url.pathname.startsWith(HOP_PREFIX)) return continueRedirect(svc, ex);
  if (ex.origin === "object") return handleObjectRequest(svc, ex);
  return handleApi(svc, ex);
}

async function answerFailure(ex: Exchange, error: unknown): Promise<void> {
  if (ex.res.headersSent || ex.res.destroyed) {
    ex.res.destroy();
    return;
  }
  await drainBody(ex).catch(() => undefined);
  if (error instanceof HttpError) return replyError(ex, error.status, error.message);
  console.error(error);
  replyError(ex, 500, "Internal server error");
}

async function serve(svc: Service, origin: OriginTag, req: http.IncomingMessage, res: http.ServerResponse): Promise<void> {
  const url = new URL(req.url ?? "/", "http://127.0.0.1");
  const isControl = origin === "api" && url.pathname.startsWith(`${CONTROL_PREFIX}/`);
  // Control calls stay out of the log, so a test reads only the traffic of the code under test.
  const entry = newEntry(origin, req);
  if (!isControl) svc.log.record(entry);
  const ex: Exchange = { req, res, origin, method: req.method ?? "GET", url, entry, fault: undefined };
  try {
    if (isControl) return await handleControl(svc, ex);
    entry.accountId = accountOfRequest(svc, ex);
    applyCors(ex);
    const rule = svc.faults.take(origin, ex.method, url.pathname, entry.accountId);
    if (rule && (await injectFault(svc, ex, rule))) return;
    if (isPreflight(ex)) return answerPreflight(ex);
    await route(svc, ex);
  } catch (error) {
    await answerFailure(ex, error);
  }
}

function listen(server: http.Server, port: number): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve((server.address() as AddressInfo).port));
  });
}

export async function startListener(svc: Service, origin: OriginTag, port: number): Promise<{ server: http.Server; port: number }> {
  const server = http.createServer((req, res) => void serve(svc, origin, req, res));
  // Large transfers may be slow on purpose (delay faults); the service never times them out.
  server.requestTimeout = 0;
  server.headersTimeout = 60_000;
  return { server, port: await listen(server, port) };
}
