// The state's form in a data folder: state.json holds the whole state as of some batch of changes,
// and journal.jsonl the batches saved since, one JSON line each, so that saving a change costs what
// the change holds, not what the service holds. A batch carries the records of the collections
// that grow with what accounts hold (items, objects, versions, unfinished uploads) that changed
// since the batch before, each as it is now or null when it is gone, the change feed's new entries,
// and the rest of the state (accounts, sharing, settings) whole, as that does not grow with files.
//
// Crash safety: a batch is appended with one write, and a crash in the middle of it leaves a last
// line without its newline, which loading leaves out (losing that batch only). state.json is
// written to a temporary file and renamed over the old one, and names the last batch it holds, so
// a journal that a crash left behind after the rename is not applied twice. Loading at start folds
// the journal into a new state.json (see openState), and a failed write is followed by a whole
// state.json (see noteFailed in service.ts), so nothing is ever appended after a torn line.
import fs from "node:fs";
import path from "node:path";
import { emptyCollab } from "./collab_state.ts";
import { emptyState, type Item, type State } from "./state.ts";

/** The collections saved record by record. */
export const RECORD_COLLECTIONS = ["items", "objects", "versions", "pending", "multipart"] as const;
export type RecordCollection = (typeof RECORD_COLLECTIONS)[number];

/** What changed since the last save (see the service's persist functions). */
export interface Unsaved {
  records: Record<RecordCollection, Set<string>>;
  /** Entries added to state.history, oldest first. */
  history: Item[];
  /** Accounts whose entries left state.history (an erased account); none of theirs follow. */
  historyErased: Set<string>;
}

export function noUnsaved(): Unsaved {
  const records = Object.fromEntries(RECORD_COLLECTIONS.map((name) => [name, new Set<string>()]));
  return { records: records as Unsaved["records"], history: [], historyErased: new Set() };
}

interface Batch {
  batch: number;
  records: Partial<Record<RecordCollection, Record<string, unknown>>>;
  historyErased: string[];
  history: Item[];
  rest: Record<string, unknown>;
}

const SNAPSHOT = "state.json";
const JOURNAL = "journal.jsonl";

export function journalFile(dataDir: string): string {
  return path.join(dataDir, JOURNAL);
}

function collectionOf(state: State, name: RecordCollection): Record<string, unknown> {
  const fields = state as unknown as Record<string, Record<string, unknown> | undefined>;
  return (fields[name] ??= {});
}

/** A batch as one line of the journal, newline included. */
export function batchLine(state: State, unsaved: Unsaved, batch: number): string {
  const records: Batch["records"] = {};
  for (const name of RECORD_COLLECTIONS) {
    if (unsaved.records[name].size === 0) continue;
    const collection = collectionOf(state, name);
    const changed: Record<string, unknown> = {};
    for (const key of unsaved.records[name]) changed[key] = collection[key] ?? null;
    records[name] = changed;
  }
  const rest: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(state)) {
    if (name !== "history" && !(RECORD_COLLECTIONS as readonly string[]).includes(name)) rest[name] = value;
  }
  const line: Batch = { batch, records, historyErased: [...unsaved.historyErased], history: unsaved.history, rest };
  return `${JSON.stringify(line)}\n`;
}

function applyBatch(state: State, line: Batch): void {
  for (const [name, changed] of Object.entries(line.records) as [RecordCollection, Record<string, unknown>][]) {
    const collection = collectionOf(state, name);
    for (const [key, value] of Object.entries(changed)) {
      if (value === null) delete collection[key];
      else collection[key] = value;
    }
  }
  if (line.historyErased.length > 0) {
    const erased = new Set(line.historyErased);
    state.history = state.history.filter((entry) => !erased.has(entry.accountId));
  }
  for (const entry of line.history) state.history.push(entry);
  Object.assign(state, line.rest);
}

export function snapshotText(state: State, batch: number): string {
  return JSON.stringify({ ...state, savedBatch: batch });
}

function parseSnapshot(text: string): { state: State; batch: number } {
  const { savedBatch, ...fields } = JSON.parse(text) as Partial<State> & { savedBatch?: number };
  const state = { ...emptyState(), ...fields };
  return { state: { ...state, collab: { ...emptyCollab(), ...state.collab } }, batch: savedBatch ?? 0 };
}

/** The state a data folder holds, the number of the last batch in it, and its files' sizes. */
export interface StoredState {
  state: State;
  batch: number;
  snapshotBytes: number;
  journalBytes: number;
}

function readIfPresent(file: string): string | null {
  try {
    return fs.readFileSync(file, "utf8");
  } catch (error) {
    if ((error as NodeJS.ErrnoException).code === "ENOENT") return null;
    throw error;
  }
}

export function readState(dataDir: string): StoredState {
  const snapshot = readIfPresent(path.join(dataDir, SNAPSHOT));
  const stored = snapshot === null ? { state: emptyState(), batch: 0 } : parseSnapshot(snapshot);
  const journal = readIfPresent(journalFile(dataDir)) ?? "";
  const lines = journal.split("\n");
  // What follows the last newline is a write a crash cut short (or nothing).
  lines.pop();
  lines.forEach((text, i) => {
    let line: Batch;
    try {
      line = JSON.parse(text) as Batch;
    } catch {
      throw new Error(`${journalFile(dataDir)}: line ${i + 1} is damaged`);
    }
    if (line.batch <= stored.batch) return;
    applyBatch(stored.state, line);
    stored.batch = line.batch;
  });
  return { ...stored, snapshotBytes: snapshot?.length ?? 0, journalBytes: journal.length };
}

export function loadState(dataDir: string): State {
  return readState(dataDir).state;
}

/** Replaces state.json with `text` and drops the journal, whose batches it now holds. */
export function writeSnapshot(dataDir: string, text: string): void {
  const file = path.join(dataDir, SNAPSHOT);
  fs.writeFileSync(`${file}.tmp`, text);
  fs.renameSync(`${file}.tmp`, file);
  fs.rmSync(journalFile(dataDir), { force: true });
}

export async function writeSnapshotAsync(dataDir: string, text: string): Promise<void> {
  const file = path.join(dataDir, SNAPSHOT);
  await fs.promises.writeFile(`${file}.tmp`, text);
  await fs.promises.rename(`${file}.tmp`, file);
  await fs.promises.rm(journalFile(dataDir), { force: true });
}

/** The state of a data folder, its journal folded into state.json first. */
export function openState(dataDir: string): StoredState {
  const stored = readState(dataDir);
  if (stored.journalBytes === 0) return stored;
  const text = snapshotText(stored.state, stored.batch);
  writeSnapshot(dataDir, text);
  return { ...stored, snapshotBytes: text.length, journalBytes: 0 };
}
