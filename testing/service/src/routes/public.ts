// Calls without authorization: the usage ping.
import { readJsonObject, reply } from "../http.ts";
import { checkShape } from "../validate.ts";
import type { Route, RouteContext } from "../router.ts";

async function ping({ ex }: RouteContext): Promise<void> {
  const body = await readJsonObject(ex);
  checkShape(body, {
    app: { type: "string" },
    appVersion: { type: "string" },
    arch: { type: "string" },
    installId: { type: "string" },
    os: { type: "string" },
    osVersion: { type: "string" },
  });
  reply(ex, 204, {}, "");
}

export const publicRoutes: Route[] = [{ method: "POST", pattern: "/public/telemetry/ping", handler: ping }];
