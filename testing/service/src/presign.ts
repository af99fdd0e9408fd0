// Presigned object URLs: HMAC-SHA256 over method, path and the query before the signature
// (which holds the expiry), with the secret made at start.
import crypto from "node:crypto";
import type { Service } from "./service.ts";

export const BUCKET = "lumenhold";

export type SignatureCheck = "ok" | "missing" | "mismatch" | "expired";

function sign(secret: Buffer, method: string, pathname: string, query: string): string {
  return crypto.createHmac("sha256", secret).update(`${method}\n${pathname}\n${query}`).digest("hex");
}

export function objectPath(key: string): string {
  return `/${BUCKET}/${key}`;
}

export function presign(
  svc: Service,
  method: "GET" | "PUT",
  key: string,
  ttlSeconds: number,
  extra: Record<string, string> = {},
): string {
  const expires = Math.floor(Date.now() / 1000) + ttlSeconds;
  const query = new URLSearchParams({ ...extra, "X-Expires": String(expires) }).toString();
  const pathname = objectPath(key);
  const signature = sign(svc.secret, method, pathname, query);
  return `${svc.objectOrigin}${pathname}?${query}&X-Signature=${signature}`;
}

/** Checks a request target as received; the signature must be the last query member. */
export function checkSignature(svc: Service, method: string, target: string): SignatureCheck {
  const mark = target.indexOf("?");
  if (mark < 0) return "missing";
  const pathname = target.slice(0, mark);
  const query = target.slice(mark + 1);
  const match = /^(.*)&X-Signature=([0-9a-f]{64})$/.exec(query);
  if (!match) return "missing";
  const [, signed, given] = match;
  const wanted = sign(svc.secret, method, pathname, signed!);
  if (!crypto.timingSafeEqual(Buffer.from(wanted), Buffer.from(given!))) return "mismatch";
  const expires = Number(new URLSearchParams(signed).get("X-Expires"));
  if (!Number.isFinite(expires) || expires < Date.now() / 1000) return "expired";
  return "ok";
}
