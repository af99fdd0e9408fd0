// Runs passes of a fresh engine over a SyncWorld and keeps what they reported.
import { create_sync_engine, type SyncEngine } from "../engine";
import { expect } from "vitest";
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

// Runs `act` once, before (or after) the nth call of `cmd` takes effect, counting from 1.
export function at_call(world: SyncWorld, cmd: string, act: () => void, moment: "before" | "after" = "before", nth = 1): void {
  let seen = 0;
  const hook = (called: string) => {
    if (called === cmd && ++seen === nth) act();
  };
  if (moment === "before") world.on_command = hook;
  else world.after_command = hook;
}

export function quiet(world: SyncWorld): void {
  world.on_command = () => undefined;
  world.after_command = () => undefined;
  world.failing.clear();
  world.failing_after.clear();
  world.failing_downloads.clear();
}

// Passes until one changes nothing, which must end plainly done with the sides agreeing (by name,
// unless a copy stands in for a cloud file here).
export async function settled(world: SyncWorld, driven: Driven, same_names = true): Promise<void> {
  quiet(world);
  for (let count = 0; count < 4; count += 1) {
    const before = JSON.stringify([world.local_files(), world.cloud_files(), [...world.nodes]]);
    const status = await driven.pass();
    if (JSON.stringify([world.local_files(), world.cloud_files(), [...world.nodes]]) === before) {
      expect(status).toMatchObject({ state: "done" });
      expect(status.message).toBeUndefined();
      if (same_names) expect(world.local_files()).toEqual(world.cloud_files());
      return;
    }
  }
  throw new Error("still changing");
}
