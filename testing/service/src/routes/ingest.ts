// The account's email-in address: mail sent to it lands in the Drive. The stand-in receives no
// mail; it hands out the address and a new one on request, after which the old one is dead.
import crypto from "node:crypto";
import { authenticate } from "../accounts.ts";
import { replyJson } from "../http.ts";
import { persist, type Service } from "../service.ts";
import type { Account } from "../state.ts";
import type { Route, RouteContext } from "../router.ts";

export const INGEST_DOMAIN = "in.lumenhold.test";

type IngestAccount = Account & { emailInAddress?: string };

function newAddress(svc: Service, account: IngestAccount): string {
  account.emailInAddress = `${crypto.randomBytes(8).toString("hex")}@${INGEST_DOMAIN}`;
  persist(svc);
  return account.emailInAddress;
}

async function alias({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex) as IngestAccount;
  replyJson(ex, 200, { address: account.emailInAddress ?? newAddress(svc, account), enabled: true });
}

async function regenerate({ svc, ex }: RouteContext): Promise<void> {
  const account = authenticate(svc, ex) as IngestAccount;
  replyJson(ex, 201, { address: newAddress(svc, account) });
}

export const ingestRoutes: Route[] = [
  { method: "GET", pattern: "/ingest/alias", handler: alias },
  { method: "POST", pattern: "/ingest/alias/regenerate", handler: regenerate },
];
