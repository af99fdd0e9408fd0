// The demo account: a few folders and files, so the app has something to show.
import crypto from "node:crypto";
import fs from "node:fs";
import { createAccount, findByEmail, renewCredentials } from "./accounts.ts";
import { objectFile } from "./blobs.ts";
import { newObjectKey } from "./routes/uploads.ts";
import { addItem, addUploadedFile } from "./storage.ts";
import { persist, persistRecord, type Service } from "./service.ts";
import type { Account, Item } from "./state.ts";

export const DEMO_EMAIL = "demo@lumenhold.test";

function addDemoFile(svc: Service, account: Account, parent: Item | null, name: string, mimeType: string, text: string): void {
  const key = newObjectKey(account);
  const bytes = Buffer.from(text);
  fs.writeFileSync(objectFile(svc.blobDir, key), bytes);
  const etag = `"${crypto.createHash("md5").update(bytes).digest("hex")}"`;
  svc.state.objects[key] = { size: bytes.length, contentType: mimeType, etag };
  persistRecord(svc, "objects", key);
  addUploadedFile(svc, account, { name, parentId: parent?.id ?? null, key, size: bytes.length, mimeType });
}

function seedTree(svc: Service, account: Account): void {
  const docs = addItem(svc, account, { type: "folder", name: "Documents", parentId: null });
  const photos = addItem(svc, account, { type: "folder", name: "Photos", parentId: null });
  addItem(svc, account, { type: "folder", name: "Projects", parentId: docs.id });
  addDemoFile(svc, account, null, "Welcome.txt", "text/plain", "Welcome to Lumenhold Drive.\n");
  addDemoFile(svc, account, docs, "Notes.md", "text/plain", "# Notes\n\n- call the plumber\n");
  addDemoFile(svc, account, docs, "Budget.csv", "text/csv", "month,amount\nJanuary,1200\nFebruary,980\n");
  addDemoFile(svc, account, photos, "README.txt", "text/plain", "Photos go here.\n");
}

/** Creates the demo account once (kept across runs with --data) with a fresh password each start. */
export function seedDemo(svc: Service): { email: string; password: string } {
  const password = crypto.randomBytes(9).toString("base64url");
  const existing = findByEmail(svc, DEMO_EMAIL);
  if (existing) {
    renewCredentials(svc, existing, password);
    return { email: DEMO_EMAIL, password };
  }
  const made = createAccount(svc, { email: DEMO_EMAIL, password });
  seedTree(svc, made.account);
  persist(svc);
  return { email: DEMO_EMAIL, password };
}
