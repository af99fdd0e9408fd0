// A small path router: patterns like /storage/files/:id/rename, parameters percent-decoded.
import { HttpError, type Exchange } from "./http.ts";
import type { Service } from "./service.ts";

export interface RouteContext {
  svc: Service;
  ex: Exchange;
  params: Record<string, string>;
}

export interface Route {
  method: string;
  pattern: string;
  handler: (ctx: RouteContext) => Promise<void>;
}

/** A malformed escape is the client's mistake: the service answers it with 400, as Express does. */
function decodeParam(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    throw new HttpError(400, `Failed to decode param '${text}'`);
  }
}

function matchPattern(pattern: string, pathname: string): Record<string, string> | null {
  const want = pattern.split("/");
  const have = pathname.split("/");
  if (want.length !== have.length) return null;
  const fits = want.every((part, i) => (part.startsWith(":") ? have[i] !== "" : part === have[i]));
  if (!fits) return null;
  // Decoded only once the path fits, so a bad escape on a path no route serves is still a 404.
  const params: Record<string, string> = {};
  want.forEach((part, i) => {
    if (part.startsWith(":")) params[part.slice(1)] = decodeParam(have[i]!);
  });
  return params;
}

export function findRoute(
  routes: Route[],
  method: string,
  pathname: string,
): { route: Route; params: Record<string, string> } | null {
  for (const route of routes) {
    if (route.method !== method) continue;
    const params = matchPattern(route.pattern, pathname);
    if (params) return { route, params };
  }
  return null;
}
