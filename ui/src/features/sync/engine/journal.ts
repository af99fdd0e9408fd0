// The intents of a pass's acts, written down before each act. An act and the record of its outcome
// are two steps; whatever ends a pass between them (a kill, a refused sign-in, a lost answer) leaves
// the intent, and the next pass finishes it before anything else acts on the file.
//
// The order for every act:   intent written  ->  act  ->  outcome recorded (node map)  ->  intent cleared
// A pass that ends after the intent is written finds one of:
//   - the act not made:                the intent is dropped, and the pass decides afresh;
//   - the act made, outcome unrecorded: the outcome is learned from the cloud or the disk, and recorded;
//   - the outcome recorded:            the intent is dropped.
// Clearing is lazy (written with the next intent or at the pass's end): an intent found again after
// its outcome was recorded is recognised as such.
import { save_nodes, type Pass } from "./pass_state";
import type { SyncIntent } from "./types";

const probe_id = (path: string) => `probe:${path}`;

export function intent_id(intent: SyncIntent): string {
  switch (intent.kind) {
    case "delete":
    case "replace":
      return `${intent.kind}:${intent.key}`;
    case "probe":
      return probe_id(intent.path);
    case "move_folder":
      return `move:${intent.from}`;
  }
}

// Written before the act: when it cannot be written, the act is not made (the pass ends). An intent
// cleared since the last write goes with this one, after the outcome it waited for is saved.
export async function intend(pass: Pass, intent: SyncIntent): Promise<void> {
  if (pass.outcomes_unsaved) await save_nodes(pass);
  pass.intents.set(intent_id(intent), intent);
  await write_intents(pass);
}

async function write_intents(pass: Pass): Promise<void> {
  await pass.deps.memory.save_intents([...pass.intents.values()]);
  pass.intents_changed = false;
  pass.outcomes_unsaved = false;
}

// A probe's outcome is on the disk; every other act's is in the node map, which is saved before
// the intent's clearing is written.
// The probe at `path` went again: nothing is left to finish for it.
export function probe_gone(pass: Pass, path: string): void {
  if (pass.intents.delete(probe_id(path))) pass.intents_changed = true;
}

export function done_with(pass: Pass, intent: SyncIntent): void {
  if (!pass.intents.delete(intent_id(intent))) return;
  pass.intents_changed = true;
  if (intent.kind !== "probe") pass.outcomes_unsaved = true;
}

// An act still unfinished on this path: nothing else of the pass acts on it.
export function unsettled(pass: Pass, key: string): boolean {
  return pass.intents.has(`delete:${key}`) || pass.intents.has(`replace:${key}`);
}

export async function flush_intents(pass: Pass): Promise<void> {
  if (!pass.intents_loaded || !pass.intents_changed) return;
  if (pass.outcomes_unsaved) await save_nodes(pass);
  await write_intents(pass);
}
