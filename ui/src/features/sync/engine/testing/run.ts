// Runs passes of a fresh engine over a SyncWorld and keeps what they reported.
import { create_sync_engine, type SyncEngine } from "../engine";
import type { SyncStatus } from "../types";
import { ROOT, type SyncWorld } from "./sync_world";

export interface Driven {
  engine: SyncEngine;
  statuses: SyncStatus[];
  pass(): Promise<SyncStatus>;
}

export function drive(world: SyncWorld): Driven {
  const engine = create_sync_engine(() => world.deps());
  const statuses: SyncStatus[] = [];
  return {
    engine,
    statuses,
    async pass() {
      await engine.run_sync("T", ROOT, (status) => statuses.push(status));
      return statuses[statuses.length - 1]!;
    },
  };
}

// A world already in step: the given cloud files synced down in one pass, calls forgotten.
export async function in_step(world: SyncWorld): Promise<Driven> {
  const driven = drive(world);
  await driven.pass();
  world.calls.length = 0;
  driven.statuses.length = 0;
  return driven;
}
