// The one value every handler works on: state, where bytes live, the signing secret and origins.
import { saveState, saveStateAsync, type State } from "./state.ts";
import type { FaultBook } from "./faults.ts";
import type { RequestLog } from "./log.ts";

export interface Service {
  state: State;
  /** Folder of state.json when --data was given; null keeps state in memory only. */
  dataDir: string | null;
  /** Folder of object and part bytes (inside dataDir, or a temporary folder). */
  blobDir: string;
  /** HMAC key of presigned URLs, made at start, so URLs of an earlier run are refused. */
  secret: Buffer;
  apiOrigin: string;
  objectOrigin: string;
  faults: FaultBook;
  log: RequestLog;
  /** With --data: when and how the state file is written (see persist). */
  saving: SaveSchedule;
}

export interface SaveSchedule {
  /** A change not yet in the state file. */
  dirty: boolean;
  timer: NodeJS.Timeout | null;
  /** The write under way, if any. */
  writing: Promise<void> | null;
  /** How long the last write took, in ms: the next one waits ten times that, so saving costs
   *  at most about a tenth of the service's time however large the state grows. */
  lastWriteMs: number;
  /** State files written so far. */
  writes: number;
}

export function newSaveSchedule(): SaveSchedule {
  return { dirty: false, timer: null, writing: null, lastWriteMs: 0, writes: 0 };
}

/** The least time between two writes of the state file. */
const MIN_SAVE_GAP_MS = 200;

/**
 * Records that the state changed. The state file is rewritten off the request that changed it,
 * and changes that come close together share one write; flushState (called when the service
 * stops) writes whatever is still unsaved, so a clean exit loses nothing.
 */
export function persist(svc: Service): void {
  if (!svc.dataDir) return;
  svc.saving.dirty = true;
  scheduleSave(svc);
}

function scheduleSave(svc: Service): void {
  const saving = svc.saving;
  if (saving.timer || saving.writing) return;
  saving.timer = setTimeout(() => void writeDue(svc), Math.max(MIN_SAVE_GAP_MS, 10 * saving.lastWriteMs));
  saving.timer.unref();
}

async function writeDue(svc: Service): Promise<void> {
  const saving = svc.saving;
  saving.timer = null;
  if (!saving.dirty || !svc.dataDir) return;
  saving.dirty = false;
  const started = performance.now();
  saving.writing = saveStateAsync(svc.dataDir, svc.state).catch((error: unknown) => {
    saving.dirty = true;
    console.error(`state not saved: ${error instanceof Error ? error.message : String(error)}`);
  });
  await saving.writing;
  saving.writing = null;
  saving.writes += 1;
  saving.lastWriteMs = performance.now() - started;
  if (saving.dirty) scheduleSave(svc);
}

/** Writes every change not yet in the state file, after any write under way. */
export async function flushState(svc: Service): Promise<void> {
  const saving = svc.saving;
  if (saving.timer) clearTimeout(saving.timer);
  saving.timer = null;
  if (saving.writing) await saving.writing;
  if (!saving.dirty || !svc.dataDir) return;
  saving.dirty = false;
  saveState(svc.dataDir, svc.state);
  saving.writes += 1;
}
