// Every endpoint under /api, by area.
import type { Route } from "../router.ts";
import { authRoutes } from "./auth.ts";
import { breakdownRoutes } from "./breakdown.ts";
import { changeRoutes } from "./changes.ts";
import { cleanupRoutes } from "./cleanup.ts";
import { copyRoutes } from "./copies.ts";
import { dedupRoutes } from "./dedup.ts";
import { downloadRoutes } from "./downloads.ts";
import { fileRequestRoutes } from "./file_requests.ts";
import { ingestRoutes } from "./ingest.ts";
import { itemRoutes } from "./items.ts";
import { linkRoutes } from "./links.ts";
import { memberRoutes } from "./members.ts";
import { memoriesRoutes } from "./memories.ts";
import { mfaRoutes } from "./mfa.ts";
import { multipartRoutes } from "./multipart.ts";
import { photoRoutes } from "./photos.ts";
import { profileRoutes } from "./profile.ts";
import { publicRoutes } from "./public.ts";
import { shareRoutes } from "./shares.ts";
import { signatureRoutes } from "./signatures.ts";
import { trashRoutes } from "./trash.ts";
import { uploadRoutes } from "./uploads.ts";
import { versionRoutes } from "./versions.ts";
import { viewRoutes } from "./views.ts";

export const apiRoutes: Route[] = [
  ...downloadRoutes,
  ...uploadRoutes,
  ...multipartRoutes,
  ...itemRoutes,
  ...changeRoutes,
  ...dedupRoutes,
  ...publicRoutes,
  ...viewRoutes,
  ...breakdownRoutes,
  ...trashRoutes,
  ...authRoutes,
  ...copyRoutes,
  ...versionRoutes,
  ...shareRoutes,
  ...memoriesRoutes,
  ...photoRoutes,
  ...cleanupRoutes,
  ...mfaRoutes,
  ...profileRoutes,
  ...ingestRoutes,
  ...linkRoutes,
  ...memberRoutes,
  ...fileRequestRoutes,
  ...signatureRoutes,
];
