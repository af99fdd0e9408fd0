// A small path router: patterns like /storage/files/:id/rename, parameters percent-decoded.
import type { Exchange } from "./http.ts";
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

function matchPattern(pattern: string, pathname: string): Record<string, string> | null {
  const want = pattern.split("/");
  const have = pathname.split("/");
  if (want.length !== have.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < want.length; i++) {
    if (want[i]!.startsWith(":")) {
      if (have[i] === "") return null;
      params[want[i]!.slice(1)] = decodeURIComponent(have[i]!);
    } else if (want[i] !== have[i]) {
      return null;
    }
  }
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
