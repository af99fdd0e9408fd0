// What a request needs about one account, kept per account beside the state instead of found by
// going over every item the service holds: the account's items, the bytes in use, and the change
// feed in order. Benchmarks fill the stand-in with hundreds of thousands of items, and a request
// that walks all of them makes every figure depend on what ran before.
//
// The index is built from the state at its first use and is never saved, so state.json keeps its
// form and a loaded state needs nothing new. After that, every change that reaches the feed
// (addItem and touch, through noteChange) keeps it exact: anything that adds, replaces (a new
// upload or an earlier version), trashes or restores bytes moves the item in the feed anyway.
// Deleting for good only marks items already in the Trash, which leave the feed as they were;
// their bytes, which counted until then, are taken off by notePurged. Erasing an
// account drops everything kept for it (dropAccount). differencesFromRecount compares it all with
// a full recount, for tests.
import type { Item, State } from "./state.ts";

/** Changes in feed order, each with the position it had when it was made. */
interface Feed {
  seqs: number[];
  items: Item[];
  /** Places whose item has changed again since, and so sits further on as well. */
  stale: number;
}

export interface AccountEntry {
  /** Insertion order, as Object.values of state.items would list them. */
  items: Set<Item>;
  usedBytes: number;
  /** Each item's latest change, oldest first (the feed). */
  latest: Feed;
  /** Every change as it was made (the feed under its history switch): snapshots from state.history. */
  history: Feed;
  /** What each item adds to usedBytes, so a change can take off what the item counted before. */
  counted: Map<string, number>;
}

interface StateIndex {
  accounts: Map<string, AccountEntry>;
}

const indexes = new WeakMap<State, StateIndex>();

// Dropping the places of items that changed again costs a pass over the feed, so it waits until
// they outnumber the live ones: each change pays a constant share, and a page skips at most as many
// stale places as the feed holds live ones.
const MIN_STALE_TO_COMPACT = 1024;

function emptyEntry(): AccountEntry {
  return { items: new Set(), usedBytes: 0, latest: emptyFeed(), history: emptyFeed(), counted: new Map() };
}

function emptyFeed(): Feed {
  return { seqs: [], items: [], stale: 0 };
}

// A file in the Trash still takes its space, as the Trash tells the user, until it is gone for good.
function bytesOf(item: Item): number {
  return item.type === "file" && !item.purged ? item.size : 0;
}

function entryIn(accounts: Map<string, AccountEntry>, accountId: string): AccountEntry {
  let entry = accounts.get(accountId);
  if (!entry) {
    entry = emptyEntry();
    accounts.set(accountId, entry);
  }
  return entry;
}

function build(state: State): StateIndex {
  const accounts = new Map<string, AccountEntry>();
  const latest = new Map<string, Item[]>();
  for (const item of Object.values(state.items)) {
    const entry = entryIn(accounts, item.accountId);
    entry.items.add(item);
    const bytes = bytesOf(item);
    entry.counted.set(item.id, bytes);
    entry.usedBytes += bytes;
    let list = latest.get(item.accountId);
    if (!list) latest.set(item.accountId, (list = []));
    list.push(item);
  }
  for (const [accountId, list] of latest) {
    list.sort((a, b) => a.seq - b.seq);
    const feed = accounts.get(accountId)!.latest;
    for (const item of list) append(feed, item);
  }
  const history = new Map<string, Item[]>();
  for (const change of state.history) {
    let list = history.get(change.accountId);
    if (!list) history.set(change.accountId, (list = []));
    list.push(change);
  }
  for (const [accountId, list] of history) {
    list.sort((a, b) => a.seq - b.seq);
    const feed = entryIn(accounts, accountId).history;
    for (const change of list) append(feed, change);
  }
  return { accounts };
}

function indexOf(state: State): StateIndex {
  let index = indexes.get(state);
  if (!index) {
    index = build(state);
    indexes.set(state, index);
  }
  return index;
}

function append(feed: Feed, item: Item): void {
  feed.seqs.push(item.seq);
  feed.items.push(item);
}

function compact(feed: Feed): void {
  const seqs: number[] = [];
  const items: Item[] = [];
  for (let i = 0; i < feed.seqs.length; i++) {
    if (feed.items[i]!.seq !== feed.seqs[i]) continue;
    seqs.push(feed.seqs[i]!);
    items.push(feed.items[i]!);
  }
  feed.seqs = seqs;
  feed.items = items;
  feed.stale = 0;
}

/**
 * Records a change the item has just been through: `item` as it is now, `snapshot` the copy kept
 * in state.history. Called after the item took its new position in the feed.
 */
export function noteChange(state: State, item: Item, snapshot: Item): void {
  // Before its first use the index has nothing to keep up: it will be built with this change.
  const index = indexes.get(state);
  if (!index) return;
  const entry = entryIn(index.accounts, item.accountId);
  const before = entry.counted.get(item.id);
  const bytes = bytesOf(item);
  entry.usedBytes += bytes - (before ?? 0);
  entry.counted.set(item.id, bytes);
  entry.items.add(item);
  const feed = entry.latest;
  append(feed, item);
  if (before !== undefined) {
    feed.stale += 1;
    if (feed.stale > MIN_STALE_TO_COMPACT && feed.stale > feed.seqs.length - feed.stale) compact(feed);
  }
  append(entry.history, snapshot);
}

/** Takes a file deleted for good off its account's bytes in use; its place in the feed stays. */
export function notePurged(state: State, item: Item): void {
  const entry = indexes.get(state)?.accounts.get(item.accountId);
  if (!entry) return;
  const bytes = bytesOf(item);
  entry.usedBytes += bytes - (entry.counted.get(item.id) ?? 0);
  entry.counted.set(item.id, bytes);
}

/** Forgets an erased account; its items and history are gone from the state too. */
export function dropAccount(state: State, accountId: string): void {
  indexes.get(state)?.accounts.delete(accountId);
}

const NO_ITEMS: ReadonlySet<Item> = new Set();

/** The account's items, deleted ones too, in the order they were added. */
export function accountItems(state: State, accountId: string): ReadonlySet<Item> {
  return indexOf(state).accounts.get(accountId)?.items ?? NO_ITEMS;
}

/** Bytes of the account's files, those in the Trash too. */
export function accountUsedBytes(state: State, accountId: string): number {
  return indexOf(state).accounts.get(accountId)?.usedBytes ?? 0;
}

/** The first index whose seq is above `after`. */
function firstAbove(seqs: number[], after: number): number {
  let low = 0;
  let high = seqs.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (seqs[mid]! <= after) low = mid + 1;
    else high = mid;
  }
  return low;
}

export interface FeedPage {
  changes: Item[];
  /** More changes follow the page. */
  more: boolean;
}

/** Up to `limit` changes after position `after`, oldest first: latest ones, or every one. */
export function feedPage(state: State, accountId: string, after: number, limit: number, everyChange: boolean): FeedPage {
  const entry = indexOf(state).accounts.get(accountId);
  if (!entry) return { changes: [], more: false };
  const feed = everyChange ? entry.history : entry.latest;
  const changes: Item[] = [];
  for (let i = firstAbove(feed.seqs, after); i < feed.seqs.length; i++) {
    const item = feed.items[i]!;
    // A snapshot in the history never moves; an item that changed again is met at its new place.
    if (!everyChange && item.seq !== feed.seqs[i]) continue;
    if (changes.length === limit) return { changes, more: true };
    changes.push(item);
  }
  return { changes, more: false };
}

/** Where the running figures differ from a full recount of the state: empty when they agree. */
export function differencesFromRecount(state: State): string[] {
  const kept = indexes.get(state);
  if (!kept) return [];
  const fresh = build(state);
  const differences: string[] = [];
  const ids = new Set([...kept.accounts.keys(), ...fresh.accounts.keys()]);
  const liveOrder = (feed: Feed | undefined, everyChange: boolean) =>
    (feed ? feed.items.filter((item, i) => everyChange || item.seq === feed.seqs[i]) : []).map((i) => `${i.id}@${i.seq}`);
  for (const id of ids) {
    const a = kept.accounts.get(id);
    const b = fresh.accounts.get(id);
    const compare = (what: string, x: unknown, y: unknown) => {
      if (JSON.stringify(x) !== JSON.stringify(y)) differences.push(`${id} ${what}: running ${JSON.stringify(x)}, recount ${JSON.stringify(y)}`);
    };
    compare("usedBytes", a?.usedBytes ?? 0, b?.usedBytes ?? 0);
    compare("items", [...(a?.items ?? [])].map((i) => i.id), [...(b?.items ?? [])].map((i) => i.id));
    compare("feed", liveOrder(a?.latest, false), liveOrder(b?.latest, false));
    compare("history", liveOrder(a?.history, true), liveOrder(b?.history, true));
  }
  return differences;
}
