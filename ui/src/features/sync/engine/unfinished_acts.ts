// What an earlier pass left between an act and the record of its outcome (see journal.ts) is
// finished first, before anything of this pass acts on the files involved.
import { read_versions } from "./cloud_versions";
import { remove_quietly, same_bytes } from "./copies";
import { done_with, flush_intents } from "./journal";
import { rel_below } from "./names";
import { checkpoint, forget_node, key_of, stamp_of, type Pass } from "./pass_state";
import { finish_replace_intent } from "./replacements";
import type { SyncIntent } from "./types";

type Of<K extends SyncIntent["kind"]> = Extract<SyncIntent, { kind: K }>;

// A deletion that may have landed: the cloud tells. Landed (or deleted by someone else), the path
// no longer records the file, so a file put back at it since is a new one and goes up as such;
// not landed, the pass decides afresh.
async function finish_delete(pass: Pass, intent: Of<"delete">): Promise<boolean> {
  const node = pass.nodes.get(intent.key);
  if (!node || node.remoteId !== intent.remoteId) return true;
  const now = await read_versions(pass, intent.remoteId);
  if (now === null) return false;
  if (now === "gone") forget_node(pass, intent.key);
  return true;
}

// A probe left beside a local file: one holding that file's bytes goes; anything else (other
// bytes, or a file the user saved into it) stays as a cloud copy, and one linked to a cloud file
// stays as that file.
async function finish_probe(pass: Pass, intent: Of<"probe">): Promise<boolean> {
  const key = key_of(pass, rel_below(pass.root, intent.path));
  const probe = pass.local.get(key);
  const beside = intent.beside ? pass.local.get(key_of(pass, rel_below(pass.root, intent.beside))) : undefined;
  if (!probe || !beside || pass.nodes.has(key) || probe.absPath !== intent.path || beside.absPath !== intent.beside) return true;
  if ((await same_bytes(pass, beside.absPath, probe.absPath)) && (await remove_quietly(pass, { path: probe.absPath, ...stamp_of(probe) }))) {
    pass.local.delete(key);
  }
  return true;
}

async function finished(pass: Pass, intent: SyncIntent): Promise<boolean> {
  switch (intent.kind) {
    case "delete":
      return finish_delete(pass, intent);
    case "replace":
      return finish_replace_intent(pass, intent);
    case "probe":
      return finish_probe(pass, intent);
    case "move_folder":
      // Finished before the listing (folder_moves.ts).
      return true;
  }
}

// An act whose outcome cannot be learned yet holds its file for this pass: nothing goes to the
// cloud for it, and its intent stays for the next pass. The pass says a look is owed.
function hold(pass: Pass, intent: SyncIntent): void {
  if (intent.kind !== "delete" && intent.kind !== "replace") return;
  pass.held.add(intent.key);
  pass.unfetched.add(intent.remoteId);
  pass.failed_sends += 1;
  pass.looks_failed += 1;
}

export async function finish_unfinished_acts(pass: Pass): Promise<void> {
  for (const intent of [...pass.intents.values()]) {
    checkpoint(pass);
    if (await finished(pass, intent)) done_with(pass, intent);
    else hold(pass, intent);
  }
  await flush_intents(pass);
}

// Acts still unfinished, and replacements whose look is owed, beyond those whose look failed
// again in this pass (said as failed sends): what the pass says it still owes.
export function owed_looks(pass: Pass): number {
  const acts = [...pass.intents.values()].filter((intent) => intent.kind === "delete" || intent.kind === "replace").length;
  return acts + [...pass.nodes.values()].filter((node) => node.checkFrom !== undefined).length - pass.looks_failed;
}
