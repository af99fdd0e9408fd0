// The one value every handler works on: state, where bytes live, the signing secret and origins.
import fs from "node:fs";
import { batchLine, journalFile, noUnsaved, snapshotText, writeSnapshot, writeSnapshotAsync, type RecordCollection, type StoredState, type Unsaved } from "./state_files.ts";
import type { Item, State } from "./state.ts";
import type { FaultBook } from "./faults.ts";
import type { RequestLog } from "./log.ts";

export interface Service {
  state: State;
  /** The data folder when --data was given (see state_files.ts); null keeps state in memory only. */
  dataDir: string | null;
  /** Folder of object and part bytes (inside dataDir, or a temporary folder). */
  blobDir: string;
  /** HMAC key of presigned URLs, made at start, so URLs of an earlier run are refused. */
  secret: Buffer;
  apiOrigin: string;
  objectOrigin: string;
  faults: FaultBook;
  log: RequestLog;
  /** With --data: when and what is saved (see persist). */
  saving: SaveSchedule;
}

export interface SaveSchedule {
  /** A change not yet saved. */
  dirty: boolean;
  /** What changed since the last save, beyond the part of the state that every save writes whole. */
  unsaved: Unsaved;
  timer: NodeJS.Timeout | null;
  /** The write under way, if any. */
  writing: Promise<void> | null;
  /** How long the last append took, in ms: the next save waits ten times that, so saving costs at
   *  most about a tenth of the service's time. */
  lastWriteMs: number;
  /** Saves made so far. */
  writes: number;
  /** Number of the last batch saved. */
  batch: number;
  snapshotBytes: number;
  journalBytes: number;
  /** The journal is folded into state.json once it outgrows state.json and this many bytes. */
  foldAtBytes: number;
  /** A write failed: the journal may end in a broken line, so the next save writes state.json. */
  snapshotDue: boolean;
}

/** The least time between two saves. */
const MIN_SAVE_GAP_MS = 200;
/** Folding the journal into state.json only once it outgrows state.json makes each change pay a
 *  constant share of rewriting the whole state, and loading read at most about twice the state. */
const FOLD_AT_BYTES = 16 * 1024 * 1024;

export function newSaveSchedule(stored?: StoredState): SaveSchedule {
  return {
    dirty: false,
    unsaved: noUnsaved(),
    timer: null,
    writing: null,
    lastWriteMs: 0,
    writes: 0,
    batch: stored?.batch ?? 0,
    snapshotBytes: stored?.snapshotBytes ?? 0,
    journalBytes: stored?.journalBytes ?? 0,
    foldAtBytes: FOLD_AT_BYTES,
    snapshotDue: false,
  };
}


/**
 * Records that the state changed. The change is saved off the request that made it, and changes
 * that come close together share one save; flushState (called when the service stops) saves
 * whatever is still unsaved, so a clean exit loses nothing. A change to one of the collections
 * saved record by record goes through persistRecord or persistChange instead.
 */
export function persist(svc: Service): void {
  if (!svc.dataDir) return;
  svc.saving.dirty = true;
  scheduleSave(svc);
}

/** Records that `collection[key]` was added, changed or removed. */
export function persistRecord(svc: Service, collection: RecordCollection, key: string): void {
  if (!svc.dataDir) return;
  svc.saving.unsaved.records[collection].add(key);
  persist(svc);
}

/** Records a change of an item: the item as it is now, and the entry `change` added to the history. */
export function persistChange(svc: Service, item: Item, change: Item): void {
  if (!svc.dataDir) return;
  svc.saving.unsaved.history.push(change);
  persistRecord(svc, "items", item.id);
}

/** Records that the account's entries left the history. */
export function persistHistoryErased(svc: Service, accountId: string): void {
  if (!svc.dataDir) return;
  const unsaved = svc.saving.unsaved;
  unsaved.history = unsaved.history.filter((entry) => entry.accountId !== accountId);
  unsaved.historyErased.add(accountId);
  persist(svc);
}

function scheduleSave(svc: Service): void {
  const saving = svc.saving;
  if (saving.timer || saving.writing) return;
  saving.timer = setTimeout(() => void writeDue(svc), Math.max(MIN_SAVE_GAP_MS, 10 * saving.lastWriteMs));
  saving.timer.unref();
}

type Save = { kind: "append" | "snapshot"; dataDir: string; text: string };

/** Takes what is unsaved as the next batch: a line for the journal, or the whole state when due. */
function takeBatch(svc: Service, dataDir: string): Save {
  const saving = svc.saving;
  const batch = saving.batch + 1;
  let save: Save = { kind: "append", dataDir, text: "" };
  if (!saving.snapshotDue) save.text = batchLine(svc.state, saving.unsaved, batch);
  const journalBytes = saving.journalBytes + save.text.length;
  if (saving.snapshotDue || journalBytes > Math.max(saving.snapshotBytes, saving.foldAtBytes)) {
    save = { kind: "snapshot", dataDir, text: snapshotText(svc.state, batch) };
  }
  saving.batch = batch;
  saving.dirty = false;
  saving.unsaved = noUnsaved();
  return save;
}

function noteSaved(saving: SaveSchedule, save: Save, started: number): void {
  saving.writes += 1;
  if (save.kind === "snapshot") {
    saving.snapshotDue = false;
    saving.snapshotBytes = save.text.length;
    saving.journalBytes = 0;
  } else {
    saving.journalBytes += save.text.length;
    saving.lastWriteMs = performance.now() - started;
  }
}

function noteFailed(saving: SaveSchedule, error: unknown): void {
  // The changes of the failed batch are in no file now: state.json will hold them.
  saving.dirty = true;
  saving.snapshotDue = true;
  console.error(`state not saved: ${error instanceof Error ? error.message : String(error)}`);
}

async function writeDue(svc: Service): Promise<void> {
  const saving = svc.saving;
  saving.timer = null;
  if (!saving.dirty || !svc.dataDir) return;
  const started = performance.now();
  const save = takeBatch(svc, svc.dataDir);
  saving.writing = (save.kind === "append" ? fs.promises.appendFile(journalFile(save.dataDir), save.text) : writeSnapshotAsync(save.dataDir, save.text))
    .then(() => noteSaved(saving, save, started))
    .catch((error: unknown) => noteFailed(saving, error));
  await saving.writing;
  saving.writing = null;
  if (saving.dirty) scheduleSave(svc);
}

/** Saves every change not yet saved, after any save under way. */
export async function flushState(svc: Service): Promise<void> {
  const saving = svc.saving;
  if (saving.timer) clearTimeout(saving.timer);
  saving.timer = null;
  if (saving.writing) await saving.writing;
  if (!saving.dirty || !svc.dataDir) return;
  const started = performance.now();
  const save = takeBatch(svc, svc.dataDir);
  try {
    if (save.kind === "append") fs.appendFileSync(journalFile(save.dataDir), save.text);
    else writeSnapshot(save.dataDir, save.text);
  } catch (error) {
    noteFailed(saving, error);
    throw error;
  }
  noteSaved(saving, save, started);
}
