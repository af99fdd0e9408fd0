// Redirect chains made by fault rules: hops through /__hop/ on either listener, ending at the
// original URL on the original origin.
import { Buffer } from "node:buffer";
import { HttpError, reply, type Exchange, type OriginTag } from "./http.ts";
import type { RedirectSpec } from "./faults.ts";
import type { Service } from "./service.ts";

export const HOP_PREFIX = "/__hop/";

interface Hop {
  /** Origin and target of the original request, where the chain ends. */
  origin: OriginTag;
  target: string;
  status: number;
  via: OriginTag;
}

function originUrl(svc: Service, tag: OriginTag): string {
  return tag === "api" ? svc.apiOrigin : svc.objectOrigin;
}

function hopUrl(svc: Service, hop: Hop, remaining: number): string {
  const token = Buffer.from(JSON.stringify(hop)).toString("base64url");
  return `${originUrl(svc, hop.via)}${HOP_PREFIX}${remaining}/${token}`;
}

function redirectTo(ex: Exchange, status: number, location: string): void {
  reply(ex, status, { Location: location }, "");
}

export function startRedirect(svc: Service, ex: Exchange, spec: RedirectSpec): void {
  const via: OriginTag = spec.to === "same" ? ex.origin : ex.origin === "api" ? "object" : "api";
  const hop: Hop = { origin: ex.origin, target: ex.req.url ?? "/", status: spec.status, via };
  const location = spec.hops > 0 ? hopUrl(svc, hop, spec.hops) : `${originUrl(svc, hop.origin)}${hop.target}`;
  redirectTo(ex, spec.status, location);
}

export function continueRedirect(svc: Service, ex: Exchange): void {
  const match = /^\/__hop\/(\d+)\/([A-Za-z0-9_-]+)$/.exec(ex.url.pathname);
  if (!match) throw new HttpError(404, `Cannot ${ex.method} ${ex.url.pathname}`);
  const remaining = Number(match[1]);
  const hop = JSON.parse(Buffer.from(match[2]!, "base64url").toString("utf8")) as Hop;
  const location = remaining > 1 ? hopUrl(svc, hop, remaining - 1) : `${originUrl(svc, hop.origin)}${hop.target}`;
  redirectTo(ex, hop.status, location);
}
