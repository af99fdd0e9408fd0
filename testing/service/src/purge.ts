// Erasing an account: its records, its file versions, its unfinished uploads and every stored byte
// under its object keys. Nothing of it survives, so the account can never sign in again.
import fs from "node:fs";
import { accountItems, dropAccount } from "./account_index.ts";
import { objectFile, partsFolder } from "./blobs.ts";
import { persist, persistHistoryErased, persistRecord, type Service } from "./service.ts";
import type { State } from "./state.ts";

function dropWhere<T>(records: Record<string, T>, belongs: (record: T) => boolean, dropped?: (key: string) => void): void {
  for (const [key, record] of Object.entries(records)) {
    if (!belongs(record)) continue;
    delete records[key];
    dropped?.(key);
  }
}

/** Its links, requests and shares go too, and so does its place in other people's folders. */
function dropCollab(state: State, accountId: string): void {
  const collab = state.collab;
  dropWhere(collab.links, (link) => link.accountId === accountId);
  dropWhere(collab.members, (member) => member.ownerId === accountId || member.accountId === accountId);
  dropWhere(collab.fileRequests, (request) => request.accountId === accountId);
  dropWhere(collab.signatures, (signature) => signature.accountId === accountId);
  delete collab.allowances[accountId];
}

function dropObject(svc: Service, key: string): void {
  delete svc.state.objects[key];
  persistRecord(svc, "objects", key);
  fs.rmSync(objectFile(svc.blobDir, key), { force: true });
}

export function purgeAccount(svc: Service, accountId: string): void {
  const state: State = svc.state;
  const prefix = `u/${accountId}/`;
  // Kept versions hold object keys under the same prefix, so their bytes go with the objects below.
  const versions = (state as State & { versions?: Record<string, unknown> }).versions;
  for (const item of accountItems(state, accountId)) {
    if (versions?.[item.id] !== undefined) persistRecord(svc, "versions", item.id);
    delete versions?.[item.id];
    delete state.items[item.id];
    persistRecord(svc, "items", item.id);
  }
  state.history = state.history.filter((entry) => entry.accountId !== accountId);
  persistHistoryErased(svc, accountId);
  dropAccount(state, accountId);
  dropWhere(state.pending, (pending) => pending.accountId === accountId, (key) => persistRecord(svc, "pending", key));
  for (const upload of Object.values(state.multipart).filter((u) => u.accountId === accountId)) {
    fs.rmSync(partsFolder(svc.blobDir, upload.uploadId), { recursive: true, force: true });
  }
  dropWhere(state.multipart, (upload) => upload.accountId === accountId, (key) => persistRecord(svc, "multipart", key));
  dropCollab(state, accountId);
  for (const key of Object.keys(state.objects).filter((k) => k.startsWith(prefix))) dropObject(svc, key);
  delete state.accounts[accountId];
  persist(svc);
}
