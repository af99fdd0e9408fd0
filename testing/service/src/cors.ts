// CORS for the app's web view, which calls the service from the origin lumen://app.
import type { Exchange } from "./http.ts";

export const APP_ORIGIN = "lumen://app";
const ALLOWED_METHODS = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
const ALLOWED_HEADERS = "Authorization, Content-Type";

// The interface's browser tests load it from a loopback page and name that page's origin here.
const TEST_PAGE_ORIGIN = process.env.LUMEN_SERVICE_EXTRA_ORIGIN;

function isAllowedOrigin(origin: string | undefined): origin is string {
  return origin === APP_ORIGIN || (TEST_PAGE_ORIGIN !== undefined && origin === TEST_PAGE_ORIGIN);
}

/** Adds the response headers for the app's origin; other origins get none, as the service does. */
export function applyCors(ex: Exchange): void {
  const origin = ex.req.headers.origin;
  if (!isAllowedOrigin(origin)) return;
  ex.res.setHeader("Access-Control-Allow-Origin", origin);
  ex.res.setHeader("Vary", "Origin");
  ex.res.setHeader("Access-Control-Expose-Headers", "Content-Length, Content-Disposition, ETag");
}

export function isPreflight(ex: Exchange): boolean {
  return ex.method === "OPTIONS" && ex.req.headers["access-control-request-method"] !== undefined;
}

export function answerPreflight(ex: Exchange): void {
  if (isAllowedOrigin(ex.req.headers.origin)) {
    ex.res.setHeader("Access-Control-Allow-Methods", ALLOWED_METHODS);
    ex.res.setHeader("Access-Control-Allow-Headers", ALLOWED_HEADERS);
    ex.res.setHeader("Access-Control-Max-Age", "600");
  }
  ex.entry.status = 204;
  ex.res.writeHead(204);
  ex.res.end();
}
