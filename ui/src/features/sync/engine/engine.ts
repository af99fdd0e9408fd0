// The sync engine: one pass at a time over an injected host, service and memory.
import { run_pass } from "./pass";
import type { Pass } from "./pass_state";
import type { SyncDeps, SyncStatus } from "./types";

export type RunPass = (token: string, root: string, on_status: (status: SyncStatus) => void) => Promise<void>;

export interface SyncEngine {
  // One pass; every outcome is reported through on_status. A pass still running is asked to
  // stop and is awaited first, so two passes never work on the same folder at once.
  run_sync: RunPass;
  // The running pass stops at its next check; without one, nothing happens.
  cancel_sync(): void;
  // Resolves once no pass runs any more (the running one stopped and ended, with everything it
  // writes written): only then may the folder, the selection or the engine's keys change.
  stop_sync(): Promise<void>;
  // Runs `action` once no pass runs, holding every other pass off until it ends; it may run one
  // pass itself through `run`.
  exclusive(action: (run: RunPass) => Promise<void>): Promise<void>;
  is_running(): boolean;
  // The cloud ids of the files the sync folder holds, as the last saved node map has them.
  synced_ids(): Promise<ReadonlySet<string>>;
}
function new_pass(deps: SyncDeps, token: string, root: string, report: (status: SyncStatus) => void, stopped: () => boolean): Pass {
  return {
    deps,
    token,
    root,
    report,
    stop_requested: stopped,
    selection: { mode: "all" },
    folders: new Map(),
    nodes: new Map(),
    nodes_loaded: false,
    nodes_changed: false,
    intents: new Map(),
    intents_loaded: false,
    intents_changed: false,
    outcomes_unsaved: false,
    kept_unknown: [],
    kept_changed: [],
    sent_to_trash: 0,
    looks_failed: 0,
    local: new Map(),
    live: new Map(),
    live_keys: new Map(),
    targets: new Map(),
    held: new Set(),
    stand_ins: new Map(),
    fetched: 0,
    fetches: [],
    failed_downloads: [],
    unfetched: new Set(),
    failed_removals: [],
    failed_sends: 0,
    offline_in_a_row: 0,
    bad_names: 0,
    local_bad_names: new Set(),
    removed: 0,
    copies: new Map(),
  };
}

export function create_sync_engine(deps: () => SyncDeps): SyncEngine {
  // Work runs strictly in turn; `current` is the pass now running, with its own stop flag, so a
  // Cancel reaches only the pass it was meant for.
  let tail: Promise<void> = Promise.resolve();
  let current: { stop: boolean } | null = null;

  const enqueue = (work: () => Promise<void>): Promise<void> => {
    if (current !== null) current.stop = true;
    const turn = tail.then(work);
    tail = turn.catch(() => undefined);
    return turn;
  };

  const pass_now: RunPass = async (token, root, on_status) => {
    const entry = { stop: false };
    current = entry;
    try {
      await run_pass(new_pass(deps(), token, root, on_status, () => entry.stop));
    } finally {
      if (current === entry) current = null;
    }
  };

  return {
    run_sync: (token, root, on_status) => enqueue(() => pass_now(token, root, on_status)),
    cancel_sync: () => {
      if (current !== null) current.stop = true;
    },
    stop_sync: () => enqueue(async () => undefined),
    exclusive: (action) => enqueue(() => action(pass_now)),
    is_running: () => current !== null,
    synced_ids: async () => new Set([...(await deps().memory.load_nodes()).values()].map((node) => node.remoteId)),
  };
}
