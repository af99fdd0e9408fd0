// CORS for the app's web view, which calls the service from the origin lumen://app.
import type { Exchange } from "./http.ts";

export const APP_ORIGIN = "lumen://app";
const ALLOWED_METHODS = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
const ALLOWED_HEADERS = "Authorization, Content-Type";

/** Adds the response headers for the app's origin; other origins get none, as the service does. */
export function applyCors(ex: Exchange): void {
  if (ex.req.headers.origin !== APP_ORIGIN) return;
  ex.res.setHeader("Access-Control-Allow-Origin", APP_ORIGIN);
  ex.res.setHeader("Vary", "Origin");
  ex.res.setHeader("Access-Control-Expose-Headers", "Content-Length, Content-Disposition, ETag");
}

export function isPreflight(ex: Exchange): boolean {
  return ex.method === "OPTIONS" && ex.req.headers["access-control-request-method"] !== undefined;
}

export function answerPreflight(ex: Exchange): void {
  if (ex.req.headers.origin === APP_ORIGIN) {
    ex.res.setHeader("Access-Control-Allow-Methods", ALLOWED_METHODS);
    ex.res.setHeader("Access-Control-Allow-Headers", ALLOWED_HEADERS);
    ex.res.setHeader("Access-Control-Max-Age", "600");
  }
  ex.entry.status = 204;
  ex.res.writeHead(204);
  ex.res.end();
}
