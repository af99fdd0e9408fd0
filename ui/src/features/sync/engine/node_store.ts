// The node map in IndexedDB, which holds 100,000 entries where local storage would run out.
// Local storage keeps only the name of the record in use under "lh:sync:nodes": removing that key,
// as setting or forgetting the folder does, drops the map at once, and the next save clears
// whatever records were left behind.
import { parked_node_records } from "../../../lib/settings/sync_state";
import { NODES_KEY, type NodeMap, type SyncNode } from "./types";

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
    typeof node.remoteUpdatedAt === "string" && typeof node.size === "number" && typeof node.mtime === "number" &&
    (node.mtimeNs === undefined || typeof node.mtimeNs === "number");
}

export async function load_nodes(): Promise<NodeMap> {
  const name = localStorage.getItem(NODES_KEY);
  if (name === null) return new Map();
  const store = (await database()).transaction(STORE, "readonly").objectStore(STORE);
  const stored = await new Promise<unknown>((resolve, reject) => {
    const request = store.get(name);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(FAILED);
  });
  const nodes: NodeMap = new Map();
  if (stored instanceof Map) for (const [key, node] of stored) if (typeof key === "string" && is_node(node)) nodes.set(key, node);
  return nodes;
}

// The whole map replaces the stored records in one transaction, so a save is all or nothing.
// The records of other accounts' syncs, waiting for them to sign in again, stay.
export async function save_nodes(nodes: NodeMap): Promise<void> {
  const name = localStorage.getItem(NODES_KEY) ?? crypto.randomUUID();
  const kept = new Set([name, ...parked_node_records()]);
  const transaction = (await database()).transaction(STORE, "readwrite");
  const store = transaction.objectStore(STORE);
  const stored = store.getAllKeys();
  stored.onsuccess = () => stored.result.filter((key) => !kept.has(String(key))).forEach((key) => store.delete(key));
  store.put(new Map(nodes), name);
  await new Promise<void>((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(FAILED);
    transaction.onabort = () => reject(FAILED);
  });
  localStorage.setItem(NODES_KEY, name);
}
