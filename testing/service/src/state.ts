// The service's records. Everything lives in one State value; with --data it is saved soon after
// each change (see persist in service.ts, and state_files.ts for its form on disk).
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

export function nextSeq(state: State): number {
  state.seq += 1;
  return state.seq;
}

export function now(): string {
  return new Date().toISOString();
}
