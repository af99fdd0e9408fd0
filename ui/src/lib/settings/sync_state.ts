import { persist_settings } from "./persist";

// The sync engine's working memory; dropped whenever the folder or the selection changes so
// that the next pass starts over.
const CURSOR_KEY = "lh:sync:cursor";
const NODES_KEY = "lh:sync:nodes";
const FOLDERS_KEY = "lh:sync:folders";
export const SYNC_ROOT_KEY = "lh:sync:root";
const SELECTION_KEY = "lh:sync:selection";
const QUOTA_KEY = "lh:sync:quota";
// Folder path -> the account whose files it holds. Kept when the folder is let go: its files
// stay on disk, and they are still that account's.
const OWNERS_KEY = "lh:sync:owners";
// The keys above hold one account's sync at a time: the account named here, or, in what an
// earlier version kept, the one its folder belongs to. Every other account's sync waits as it
// left it: its folder and selection in ACCOUNTS_KEY (kept in client.json too), its cursor, node
// map and folder map in PARKED_KEY.
const ACCOUNT_KEY = "lh:sync:account";
const ACCOUNTS_KEY = "lh:sync:accounts";
const PARKED_KEY = "lh:sync:parked";
const SETTING_KEYS = { root: SYNC_ROOT_KEY, selection: SELECTION_KEY } as const;
const PROGRESS_KEYS = { cursor: CURSOR_KEY, nodes: NODES_KEY, folders: FOLDERS_KEY } as const;

type Parked = Record<string, Record<string, string>>;

export type SyncSelection = { mode: "all" } | { mode: "items"; folderIds: string[]; fileIds: string[] };

export interface Quota {
  total: number;
  used: number;
}

export function get_sync_root(): string | null {
  return localStorage.getItem(SYNC_ROOT_KEY);
}

// The folder, and with an account the account it is now set up for.
export function set_sync_root(path: string, account?: string): void {
  localStorage.setItem(SYNC_ROOT_KEY, path);
  if (account !== undefined) {
    localStorage.setItem(OWNERS_KEY, JSON.stringify({ ...sync_owners(), [path]: account }));
    localStorage.setItem(ACCOUNT_KEY, account);
  }
  forget_sync_progress();
  persist_settings();
}

function read_parked(key: string): Parked {
  const parked = parse_stored(localStorage.getItem(key));
  if (!is_record(parked)) return {};
  return Object.fromEntries(Object.entries(parked).filter((entry): entry is [string, Record<string, string>] => is_record(entry[1])));
}

// Whose sync the keys hold now; none when nobody's was recorded.
function sync_account(): string | null {
  const root = get_sync_root();
  return localStorage.getItem(ACCOUNT_KEY) ?? (root === null ? null : sync_owner(root));
}

// Moves the keys' values into the account's entry of the stored map, or back out of it.
function park(account: string, store: string, keys: Record<string, string>): void {
  const parked = read_parked(store);
  parked[account] = {};
  for (const [name, key] of Object.entries(keys)) {
    const value = localStorage.getItem(key);
    if (value !== null) parked[account][name] = value;
    localStorage.removeItem(key);
  }
  localStorage.setItem(store, JSON.stringify(parked));
}

// Whether the account had an entry; without one, the keys are emptied.
function unpark(account: string, store: string, keys: Record<string, string>): boolean {
  const parked = read_parked(store);
  const entry = parked[account] ?? {};
  for (const [name, key] of Object.entries(keys)) {
    const value = entry[name];
    if (typeof value === "string") localStorage.setItem(key, value);
    else localStorage.removeItem(key);
  }
  if (!(account in parked)) return false;
  delete parked[account];
  localStorage.setItem(store, JSON.stringify(parked));
  return true;
}

// Makes the keys hold this account's sync: the last account's waits until it signs in again, and
// this one's comes back as it left it. Only while no pass runs.
export function switch_sync_account(account: string): void {
  const current = sync_account();
  if (current === account) return;
  if (current !== null) {
    park(current, ACCOUNTS_KEY, SETTING_KEYS);
    park(current, PARKED_KEY, PROGRESS_KEYS);
    localStorage.removeItem(ACCOUNT_KEY);
  }
  // What nobody's sync left in the keys stays for this account to take up.
  if (current !== null || account in read_parked(ACCOUNTS_KEY)) {
    unpark(account, ACCOUNTS_KEY, SETTING_KEYS);
    unpark(account, PARKED_KEY, PROGRESS_KEYS);
    localStorage.setItem(ACCOUNT_KEY, account);
  }
  persist_settings();
}

// The node records that a waiting account's sync still needs.
export function parked_node_records(): string[] {
  return Object.values(read_parked(PARKED_KEY)).flatMap((entry) => (typeof entry.nodes === "string" ? [entry.nodes] : []));
}

function sync_owners(): Record<string, string> {
  const owners = parse_stored(localStorage.getItem(OWNERS_KEY));
  if (!is_record(owners)) return {};
  return Object.fromEntries(Object.entries(owners).filter((entry): entry is [string, string] => typeof entry[1] === "string"));
}

// The account a folder was last set up for; none when it never was (or before accounts were kept).
export function sync_owner(path: string): string | null {
  const owners = sync_owners();
  return Object.prototype.hasOwnProperty.call(owners, path) ? owners[path]! : null;
}

// The folder and its files stay on disk; only the interface lets go of them.
export function forget_sync_root(): void {
  localStorage.removeItem(SYNC_ROOT_KEY);
  forget_sync_progress();
  persist_settings();
}

function forget_sync_progress(): void {
  localStorage.removeItem(CURSOR_KEY);
  localStorage.removeItem(NODES_KEY);
  localStorage.removeItem(FOLDERS_KEY);
}

// What storage holds was written by anything that could reach it (an older build, an edited
// client.json): text that parses but has another shape counts as absent.
function parse_stored(text: string | null): unknown {
  if (!text) return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

function is_record(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const is_id_list = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((id) => typeof id === "string");

function is_sync_selection(value: unknown): value is SyncSelection {
  if (!is_record(value)) return false;
  if (value.mode === "all") return true;
  return value.mode === "items" && is_id_list(value.folderIds) && is_id_list(value.fileIds);
}

const is_byte_count = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value) && value >= 0;

function is_quota(value: unknown): value is Quota {
  return is_record(value) && is_byte_count(value.total) && is_byte_count(value.used);
}

// A stored selection without a folder means the user stopped syncing (or the folder could not be
// made): the folder left on disk is then not taken up again by itself.
export function has_sync_selection(): boolean {
  return localStorage.getItem(SELECTION_KEY) !== null;
}

export function load_sync_selection(): SyncSelection {
  const selection = parse_stored(localStorage.getItem(SELECTION_KEY));
  return is_sync_selection(selection) ? selection : { mode: "all" };
}

// A new selection changes what the feed must deliver, so the cursor goes; the maps stay valid.
export function save_sync_selection(selection: SyncSelection): void {
  localStorage.setItem(SELECTION_KEY, JSON.stringify(selection));
  localStorage.removeItem(CURSOR_KEY);
  persist_settings();
}

export function record_quota(total: number, used: number): void {
  localStorage.setItem(QUOTA_KEY, JSON.stringify({ total, used }));
  persist_settings();
}

export function read_quota(): Quota | null {
  const quota = parse_stored(localStorage.getItem(QUOTA_KEY));
  return is_quota(quota) ? { total: quota.total, used: quota.used } : null;
}
