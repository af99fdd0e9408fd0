// The node map in IndexedDB, which holds 100,000 entries where local storage would run out.
// Local storage keeps only the name of the record in use under "lh:sync:nodes": removing that key,
// as setting or forgetting the folder does, drops the map at once, and the next save clears
// whatever records were left behind.
import { parked_node_records } from "../../../lib/settings/sync_state";
import { NODES_KEY, UNKNOWN_VERSION, type NodeMap, type SyncIntent, type SyncNode } from "./types";

const DB_NAME = "lumen-sync";
const STORE = "nodes";
const FAILED = "Could not keep the sync state.";

function open_db(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(DB_NAME, 1);
    request.onupgradeneeded = () => request.result.createObjectStore(STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(FAILED);
  });
}

let db: Promise<IDBDatabase> | null = null;
function database(): Promise<IDBDatabase> {
  db ??= open_db().catch((error: unknown) => {
    db = null;
    throw error;
  });
  return db;
}

function is_node(value: unknown): value is SyncNode {
  const node = value as SyncNode;
  return typeof value === "object" && value !== null && typeof node.remoteId === "string" &&
    (typeof node.remoteUpdatedAt === "string" || node.remoteUpdatedAt === UNKNOWN_VERSION) &&
    typeof node.size === "number" && typeof node.mtime === "number" &&
    (node.mtimeNs === undefined || typeof node.mtimeNs === "number");
}

// The intents of a node map live beside it under its name and this suffix, written on their own.
const INTENTS_SUFFIX = ":intents";

function read_record(store: IDBObjectStore, name: string): Promise<unknown> {
  return new Promise<unknown>((resolve, reject) => {
    const request = store.get(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(FAILED);
  });
}

function completed(transaction: IDBTransaction): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(FAILED);
    transaction.onabort = () => reject(FAILED);
  });
}

// The record name in use, made (and kept under NODES_KEY) at the first write.
function record_name(): string {
  const name = localStorage.getItem(NODES_KEY) ?? crypto.randomUUID();
  localStorage.setItem(NODES_KEY, name);
  return name;
}

export async function load_nodes(): Promise<NodeMap> {
  const name = localStorage.getItem(NODES_KEY);
  if (name === null) return new Map();
  const store = (await database()).transaction(STORE, "readonly").objectStore(STORE);
  const stored = await read_record(store, name);
  const nodes: NodeMap = new Map();
  if (stored instanceof Map) for (const [key, node] of stored) if (typeof key === "string" && is_node(node)) nodes.set(key, node);
  return nodes;
}

// The whole map replaces the stored records in one transaction, so a save is all or nothing.
// The records of other accounts' syncs, waiting for them to sign in again, stay.
export async function save_nodes(nodes: NodeMap): Promise<void> {
  const name = record_name();
  const kept = new Set([name, ...parked_node_records()].flatMap((record) => [record, record + INTENTS_SUFFIX]));
  const transaction = (await database()).transaction(STORE, "readwrite");
  const store = transaction.objectStore(STORE);
  const stored = store.getAllKeys();
  stored.onsuccess = () => stored.result.filter((key) => !kept.has(String(key))).forEach((key) => store.delete(key));
  store.put(new Map(nodes), name);
  await completed(transaction);
}

function is_intent(value: unknown): value is SyncIntent {
  const kind = (value as { kind?: unknown } | null)?.kind;
  return typeof value === "object" && value !== null && ["delete", "replace", "probe", "move_folder"].includes(kind as string);
}

export async function load_intents(): Promise<SyncIntent[]> {
  const name = localStorage.getItem(NODES_KEY);
  if (name === null) return [];
  const stored = await read_record((await database()).transaction(STORE, "readonly").objectStore(STORE), name + INTENTS_SUFFIX);
  return Array.isArray(stored) ? stored.filter(is_intent) : [];
}

// Resolves once the intents are committed: only then may the act they announce be made.
export async function save_intents(intents: SyncIntent[]): Promise<void> {
  const name = record_name();
  const transaction = (await database()).transaction(STORE, "readwrite");
  transaction.objectStore(STORE).put(intents, name + INTENTS_SUFFIX);
  await completed(transaction);
}
