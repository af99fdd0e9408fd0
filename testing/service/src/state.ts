// The service's records and their persistence. Everything lives in one State value; with --data it
// is written to state.json (temporary file, then rename) soon after each change (see persist).
import fs from "node:fs";
import path from "node:path";
import { emptyCollab, type CollabState } from "./collab_state.ts";

export interface Account {
  id: string;
  email: string;
  passwordHash: string;
  /** sha256 of each live bearer token (the tokens themselves are handed out once and never
   *  stored): a sign-in adds one and leaves the account's other sessions signed in. */
  tokenHashes: string[];
  quota: number;
  maxSingleUpload: number;
  urlTtlSeconds: number;
  unverified: boolean;
  twoStep: boolean;
  /** Base32 secret of a two-step account's time-based codes; the control API hands it to tests. */
  totpSecret?: string;
  createdAt: string;
}

export interface Item {
  id: string;
  accountId: string;
  type: "file" | "folder";
  name: string;
  parentId: string | null;
  size: number;
  mimeType: string | null;
  contentKey: string | null;
  dedupKey: string | null;
  createdAt: string;
  updatedAt: string;
  deleted: boolean;
  /** A file the user starred. */
  starred?: boolean;
  /** Deleted for good: gone from the Trash too (the change feed still knows the id). */
  purged?: boolean;
  /** Position of the item's latest change in the account's change feed. */
  seq: number;
  /** The item has a public link. */
  shared?: boolean;
}

/** An object key handed out by upload-url or replace-url, waiting for its confirmation. */
export interface PendingUpload {
  key: string;
  accountId: string;
  size: number;
  mimeType: string;
  fileId: string | null;
}

export interface MultipartUpload {
  uploadId: string;
  key: string;
  accountId: string;
  folderId: string | null;
  name: string;
  mimeType: string;
  size: number;
  partSize: number;
  partCount: number;
}

export interface StoredObject {
  size: number;
  contentType: string;
  etag: string;
}

export interface State {
  accounts: Record<string, Account>;
  items: Record<string, Item>;
  pending: Record<string, PendingUpload>;
  multipart: Record<string, MultipartUpload>;
  objects: Record<string, StoredObject>;
  seq: number;
  /** Every change as it was made, oldest first: what the feed serves under its history switch. */
  history: Item[];
  /** Links, folder members, file requests and signature requests. */
  collab: CollabState;
}

export function emptyState(): State {
  return { accounts: {}, items: {}, pending: {}, multipart: {}, objects: {}, seq: 0, history: [], collab: emptyCollab() };
}

export function loadState(dataDir: string): State {
  const file = path.join(dataDir, "state.json");
  if (!fs.existsSync(file)) return emptyState();
  const loaded = { ...emptyState(), ...(JSON.parse(fs.readFileSync(file, "utf8")) as Partial<State>) };
  return { ...loaded, collab: { ...emptyCollab(), ...loaded.collab } };
}

export function saveState(dataDir: string, state: State): void {
  const file = path.join(dataDir, "state.json");
  const temp = `${file}.tmp`;
  fs.writeFileSync(temp, JSON.stringify(state));
  fs.renameSync(temp, file);
}

/** saveState with the file written in the background; the text is taken at the call. */
export async function saveStateAsync(dataDir: string, state: State): Promise<void> {
  const file = path.join(dataDir, "state.json");
  const temp = `${file}.tmp`;
  await fs.promises.writeFile(temp, JSON.stringify(state));
  await fs.promises.rename(temp, file);
}

export function nextSeq(state: State): number {
  state.seq += 1;
  return state.seq;
}

export function now(): string {
  return new Date().toISOString();
}
