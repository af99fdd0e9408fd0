// Erasing an account: its records, its file versions, its unfinished uploads and every stored byte
// under its object keys. Nothing of it survives, so the account can never sign in again.
import fs from "node:fs";
import { objectFile, partsFolder } from "./blobs.ts";
import { persist, type Service } from "./service.ts";
import type { State } from "./state.ts";

function dropObject(svc: Service, key: string): void {
  delete svc.state.objects[key];
  fs.rmSync(objectFile(svc.blobDir, key), { force: true });
}

export function purgeAccount(svc: Service, accountId: string): void {
  const state: State = svc.state;
  const prefix = `u/${accountId}/`;
  // Kept versions hold object keys under the same prefix, so their bytes go with the objects below.
  const versions = (state as State & { versions?: Record<string, unknown> }).versions;
  for (const item of Object.values(state.items).filter((i) => i.accountId === accountId)) {
    delete versions?.[item.id];
    delete state.items[item.id];
  }
  state.history = state.history.filter((entry) => entry.accountId !== accountId);
  for (const [key, pending] of Object.entries(state.pending)) if (pending.accountId === accountId) delete state.pending[key];
  for (const [id, upload] of Object.entries(state.multipart)) {
    if (upload.accountId !== accountId) continue;
    fs.rmSync(partsFolder(svc.blobDir, upload.uploadId), { recursive: true, force: true });
    delete state.multipart[id];
  }
  for (const key of Object.keys(state.objects).filter((k) => k.startsWith(prefix))) dropObject(svc, key);
  delete state.accounts[accountId];
  persist(svc);
}
