// Every endpoint under /api, by area.
import type { Route } from "../router.ts";
import { itemRoutes } from "./items.ts";
import { uploadRoutes } from "./uploads.ts";

export const apiRoutes: Route[] = [...itemRoutes, ...uploadRoutes];
