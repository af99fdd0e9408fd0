// Seeded sessions of random work on both sides, some of it done while a pass runs, then passes
// until nothing changes: both sides end the same, and every version someone saved last on their
// side is still somewhere (the sync folder, the recycle bin, or the cloud, its trash included).
import { describe, expect, it } from "vitest";
import { drive } from "./testing/run";
import { ROOT, SyncWorld } from "./testing/sync_world";

// Which kinds of work the sessions may do beyond plain saves, deletions and renames to new names.
export interface Shapes {
  // Renames onto names other files had before.
  reused_names: boolean;
  // A cloud folder and a local file of one name, or the other way round.
  folder_file_clashes: boolean;
  // Recycling here that fails for a pass.
  failing_removals: boolean;
  // A new file made here while a pass runs, at a path where the cloud has a file this computer
  // does not hold yet.
  racing_new_names: boolean;
  // A save, while a pass runs, into a cloud copy that pass has just made and not yet recorded.
  saves_into_new_copies: boolean;
}

const SHAPES: Shapes = { reused_names: true, folder_file_clashes: true, failing_removals: true, racing_new_names: true,
  saves_into_new_copies: true,
};
const SEEDS = process.env.SYNC_SESSION_SEED ? [Number(process.env.SYNC_SESSION_SEED)] : Array.from({ length: Number(process.env.SYNC_SESSION_COUNT ?? 100) }, (_, index) => index + 1);
const ROUNDS = 10;
const MAX_SETTLING_PASSES = 8;

function random_source(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(state ^ (state >>> 15), 1 | state);
    mixed = (mixed + Math.imul(mixed ^ (mixed >>> 7), 61 | mixed)) ^ mixed;
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4294967296;
  };
}

class Session {
  readonly world = new SyncWorld();
  readonly driven = drive(this.world);
  // The versions someone saved and has not replaced or deleted themselves.
  readonly latest = new Set<string>();
  private saves = 0;
  private fresh = 0;
  private readonly folder_id: string;
  private readonly names = ["a.txt", "b.txt", "c.txt", "d/e.txt", "d/f.txt"];

  constructor(
    private readonly random: () => number,
    private readonly shapes: Shapes,
  ) {
    this.folder_id = this.world.folder("d");
    this.world.write("keep.txt", "kept all along");
    this.latest.add("kept all along");
  }

  private pick<T>(items: T[]): T | undefined {
    return items.length === 0 ? undefined : items[Math.floor(this.random() * items.length)];
  }

  // Mostly of one size, so that a same-size save is common.
  private content(side: string): string {
    this.saves += 1;
    const text = `${side}${this.saves}`;
    return this.random() < 0.7 ? text.padEnd(8, ".") : text.padEnd(12 + Math.floor(this.random() * 4), "+");
  }

  private new_name(): string {
    this.fresh += 1;
    if (this.shapes.reused_names && this.random() < 0.5) return this.pick(this.names)!;
    return this.random() < 0.3 ? `d/n${this.fresh}.txt` : `n${this.fresh}.txt`;
  }

  private local_names(): string[] {
    return Object.keys(this.world.local_files()).filter((rel) => rel !== "keep.txt");
  }

  private cloud_ids(): string[] {
    const files = [...this.world.cloud.values()].filter((item) => item.type === "file" && !item.deleted);
    return files.filter((item) => item.name !== "keep.txt" || item.parentId !== null).map((item) => item.id);
  }

  private cloud_paths(): Set<string> {
    return new Set(Object.keys(this.world.cloud_files()));
  }

  private place(rel: string): { name: string; parentId: string | null } {
    return rel.startsWith("d/") ? { name: rel.slice(2), parentId: this.folder_id } : { name: rel, parentId: null };
  }

  private replaced_here(rel: string): void {
    const before = this.world.local(rel);
    if (before) this.latest.delete(before.content);
  }

  private passing = false;

  local_save(): void {
    const rel = this.random() < 0.6 ? this.pick(this.local_names()) ?? this.pick(this.names)! : this.pick(this.names)!;
    const racing = this.passing && !this.world.local(rel) && this.cloud_paths().has(rel) && !this.world.nodes.has(rel);
    if (racing && !this.shapes.racing_new_names) return;
    const new_copy = this.passing && rel.includes("(cloud copy") && !this.world.nodes.has(rel);
    if (new_copy && !this.shapes.saves_into_new_copies) return;
    this.save_here(rel);
  }

  private save_here(rel: string): void {
    this.replaced_here(rel);
    const content = this.content("L");
    this.world.write(rel, content);
    this.latest.add(content);
  }

  // The pass is about to take away a file it placed: a new cloud copy the user may be saving into.
  private maybe_save_into_removed(cmd: string): void {
    if (cmd !== "remove_file" || !this.shapes.saves_into_new_copies) return;
    const rel = (this.world.calls.at(-1)!.args[0] as string).slice(ROOT.length + 1);
    if (rel.includes("(cloud copy") && !this.world.nodes.has(rel) && this.world.local(rel) && this.random() < 0.5) this.save_here(rel);
  }

  local_delete(): void {
    const rel = this.pick(this.local_names());
    if (rel === undefined) return;
    this.replaced_here(rel);
    this.world.remove(rel);
  }

  local_rename(): void {
    const rel = this.pick(this.local_names());
    const to = this.new_name();
    if (rel === undefined || this.world.local(to)) return;
    const file = this.world.local(rel)!;
    this.world.remove(rel);
    this.world.write(to, file.content, file.size).mtime = file.mtime;
  }

  cloud_save(): void {
    const id = this.random() < 0.6 ? this.pick(this.cloud_ids()) : undefined;
    const content = this.content("C");
    if (id !== undefined) {
      this.latest.delete(this.world.cloud.get(id)!.content);
      this.world.change(id, { content });
    } else {
      const rel = this.pick(this.names)!;
      if (this.cloud_paths().has(rel)) return;
      const { name, parentId } = this.place(rel);
      this.world.file(name, content, parentId);
    }
    this.latest.add(content);
  }

  cloud_delete(): void {
    const id = this.pick(this.cloud_ids());
    if (id === undefined) return;
    this.latest.delete(this.world.cloud.get(id)!.content);
    this.world.delete_cloud(id);
  }

  cloud_rename(): void {
    const id = this.pick(this.cloud_ids());
    const to = this.new_name();
    if (id === undefined || this.cloud_paths().has(to)) return;
    this.world.change(id, this.place(to));
  }

  clash(): void {
    const rel = `x${this.fresh++}`;
    const [cloud, here] = [this.content("C"), this.content("L")];
    if (this.random() < 0.5) {
      this.world.file("inside.txt", cloud, this.world.folder(rel));
      this.world.write(rel, here);
    } else {
      this.world.file(rel, cloud);
      this.world.write(`${rel}/inside.txt`, here);
    }
    this.latest.add(cloud).add(here);
  }

  readonly log: string[] = [];

  some_work(): void {
    const kinds: (() => void)[] = [
      () => this.local_save(),
      () => this.local_save(),
      () => this.local_delete(),
      () => this.local_rename(),
      () => this.cloud_save(),
      () => this.cloud_save(),
      () => this.cloud_delete(),
      () => this.cloud_rename(),
    ];
    if (this.shapes.folder_file_clashes) kinds.push(() => this.clash());
    const kind = this.pick(kinds)!;
    kind();
    if (process.env.SYNC_SESSION_LOG) this.log.push(`${kinds.indexOf(kind)} ${JSON.stringify([this.world.local_files(), this.world.cloud_files()])}`);
  }

  // Work on either side before the pass, and one piece of work at a random moment of it.
  async round(): Promise<void> {
    const before = Math.floor(this.random() * 4);
    for (let count = 0; count < before; count += 1) this.some_work();
    const moment = 1 + Math.floor(this.random() * 12);
    let seen = 0;
    this.world.on_command = (cmd) => {
      if (++seen === moment) this.some_work();
      else this.maybe_save_into_removed(cmd);
    };
    const failing = this.shapes.failing_removals && this.random() < 0.2;
    if (failing) this.world.failing.set("trash_local", "busy");
    this.passing = true;
    const status = await this.driven.pass();
    this.passing = false;
    if (process.env.SYNC_SESSION_LOG) this.log.push(`pass ${JSON.stringify(status)} ${JSON.stringify([this.world.local_files(), this.world.cloud_files()])}`);
    this.world.failing.delete("trash_local");
    this.world.on_command = () => undefined;
  }

  private snapshot(): string {
    return JSON.stringify([this.world.local_files(), this.world.cloud_files(), [...this.world.nodes]]);
  }

  // Passes until one changes nothing: its final status.
  async settle(): Promise<string> {
    let last = "";
    for (let count = 0; count < MAX_SETTLING_PASSES; count += 1) {
      const before = this.snapshot();
      const status = await this.driven.pass();
      last = `${status.state}: ${status.message ?? ""}`;
      if (this.snapshot() === before) return last;
    }
    return `still changing after ${MAX_SETTLING_PASSES} passes (${last})`;
  }

  // What differs between the sides: a local file that is not in step with a live cloud file of the
  // same bytes, or a live cloud file no local file is in step with. The cloud may hold two files
  // of one name; here one of them has a cloud-copy name.
  apart(): string[] {
    const { world } = this;
    const apart: string[] = [];
    const linked = new Set<string>();
    for (const [rel, content] of Object.entries(world.local_files())) {
      const node = world.nodes.get(rel);
      const cloud = node ? world.cloud.get(node.remoteId) : undefined;
      if (!cloud || cloud.deleted || cloud.content !== content) apart.push(`here ${rel}`);
      else linked.add(cloud.id);
    }
    for (const item of world.cloud.values()) {
      if (item.type === "file" && !item.deleted && !linked.has(item.id)) apart.push(`cloud ${item.name} ${item.id}`);
    }
    return apart;
  }

  // The saved versions found nowhere.
  lost(): string[] {
    const kept = new Set<string>([
      ...Object.values(this.world.local_files()),
      ...this.world.recycled.map((file) => file.content),
      ...[...this.world.cloud.values()].map((item) => item.content),
    ]);
    return [...this.latest].filter((content) => !kept.has(content));
  }
}

describe("random sessions on both sides", () => {
  it("end with both sides the same and every last-saved version kept", { timeout: 60_000 }, async () => {
    const failures: string[] = [];
    for (const seed of SEEDS) {
      const session = new Session(random_source(seed), SHAPES);
      for (let round = 0; round < ROUNDS; round += 1) await session.round();
      const ended = await session.settle();
      if (process.env.SYNC_SESSION_LOG) console.log(session.log.join("\n"));
      const lost = session.lost();
      const apart = session.apart();
      if (ended !== "done: " || lost.length > 0 || apart.length > 0) {
        const sides = JSON.stringify([session.world.local_files(), session.world.cloud_files()]);
        failures.push(`seed ${seed}: ${ended}; lost ${JSON.stringify(lost)}; apart ${JSON.stringify(apart)}; ${sides}`);
      }
    }
    if (process.env.SYNC_SESSION_LOG) console.log(failures.join("\n"));
    expect(failures).toEqual([]);
  });
});

