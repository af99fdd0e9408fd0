// Seeded sessions of random work on both sides, some of it done while a pass runs (before or after
// any of its calls takes effect), with now and then one call failing, then passes until nothing
// changes: both sides end the same, no pass says the sides are in step while they are not, and
// every version someone saved last on their side is still somewhere (the sync folder, the recycle
// bin, or a live cloud file: the cloud's Trash holds only what a person deleted, and a version
// history is no place the user looks for a file).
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
  // One call of a pass, now and then, failing once before or after its effect.
  failing_calls: boolean;
  // The app killed now and then before or after one call of a pass, and started again from what
  // it had saved.
  kills: boolean;
  // The cloud folder renamed now and then (and so renamed here by the next pass).
  folder_renames: boolean;
}

const SHAPES: Shapes = { reused_names: true, folder_file_clashes: true, failing_removals: true, racing_new_names: true,
  saves_into_new_copies: true, failing_calls: true, kills: true,
  folder_renames: true,
};
const SEEDS = process.env.SYNC_SESSION_SEED ? [Number(process.env.SYNC_SESSION_SEED)] : Array.from({ length: Number(process.env.SYNC_SESSION_COUNT ?? 100) }, (_, index) => index + 1);
const ROUNDS = 10;
const MAX_SETTLING_PASSES = 8;
const LOGGING = Boolean(process.env.SYNC_SESSION_LOG);

// The calls that may fail, and what each rejects with in the app: host commands with an error
// kind's name, the service's calls with an Error or, cut off, "network". "not_found" is left to
// the world, which answers it where the host and the service do.
const HOST_ERRORS: unknown[] = ["server", "io", "network"];
const CLOUD_ERRORS: (() => unknown)[] = [() => new Error("The service answered 500."), () => "network"];
const CALLS_THAT_FAIL: { cmd: string; errors: () => unknown[] }[] = [
  ...["download_sync", "upload_sync", "replace_sync", "trash_local", "remove_file"].map((cmd) => ({ cmd, errors: () => HOST_ERRORS })),
  ...["GET changes", "GET version", "DELETE"].map((cmd) => ({ cmd, errors: () => CLOUD_ERRORS.map((make) => make()) })),
];
// The share of passes in which one call fails: few enough that sessions still get somewhere.
const FAILING_PASSES = 0.3;
// The moments of a pass (before and after each call) at which the other computer may act.
const MOMENTS = 24;
// The share of passes in which the app is killed, and the moments (before and after each call) at
// which it may be: most passes make fewer calls than that, and then run to their end.
const KILLED_PASSES = Number(process.env.SYNC_SESSION_KILLS ?? 0.3);
const KILL_MOMENTS = 60;

// One call of a pass that fails once: the `nth` call of that name, before its effect or after it.
interface OneFailure {
  cmd: string;
  after: boolean;
  nth: number;
  error: unknown;
}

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
  driven = drive(this.world);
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
  // The service deletes whatever a file holds, so a save landing between the pass's look at a file's
  // version and its DELETE goes to the Trash with it: the saves since each look, and those a
  // deletion took along, so that a failure names that moment.
  private readonly saved_since_look = new Map<string, string[]>();
  readonly trashed_over_saves = new Set<string>();

  private note_look(cmd: string): void {
    if (cmd === "GET version") this.saved_since_look.set(this.world.calls.at(-1)!.args[0] as string, []);
  }

  private note_deletion(cmd: string): void {
    if (cmd !== "DELETE") return;
    for (const content of this.saved_since_look.get(this.world.calls.at(-1)!.args[0] as string) ?? []) this.trashed_over_saves.add(content);
  }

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
    this.world.rename(rel, to);
  }

  cloud_save(): void {
    const id = this.random() < 0.6 ? this.pick(this.cloud_ids()) : undefined;
    const content = this.content("C");
    if (id !== undefined) {
      this.latest.delete(this.world.cloud.get(id)!.content);
      this.world.change(id, { content });
      this.saved_since_look.get(id)?.push(content);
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

  // Files saved "in d" on either side from then on go to the folder's new name in the cloud, and to
  // a folder d made anew here.
  folder_rename(): void {
    this.fresh += 1;
    this.world.change(this.folder_id, { name: this.random() < 0.5 ? "d" : `d${this.fresh}` });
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

  some_work(when = "before the pass"): void {
    const kinds: [string, () => void][] = [
      ["local save", () => this.local_save()],
      ["local save", () => this.local_save()],
      ["local delete", () => this.local_delete()],
      ["local rename", () => this.local_rename()],
      ["cloud save", () => this.cloud_save()],
      ["cloud save", () => this.cloud_save()],
      ["cloud delete", () => this.cloud_delete()],
      ["cloud rename", () => this.cloud_rename()],
    ];
    if (this.shapes.folder_file_clashes) kinds.push(["clash", () => this.clash()]);
    if (this.shapes.folder_renames) kinds.push(["cloud folder rename", () => this.folder_rename()]);
    const [name, work] = this.pick(kinds)!;
    work();
    this.note(`work ${name} ${when}: ${this.sides()}`);
  }

  private note(text: string): void {
    if (LOGGING) this.log.push(text);
  }

  private sides(): string {
    return JSON.stringify([this.world.local_files(), this.world.cloud_files()]);
  }

  private one_failure(): OneFailure | null {
    if (this.random() >= FAILING_PASSES) return null;
    const { cmd, errors } = this.pick(CALLS_THAT_FAIL)!;
    return { cmd, after: this.random() < 0.5, nth: 1 + Math.floor(this.random() * 3), error: this.pick(errors()) };
  }

  // Work on either side before the pass, and one piece of work at a random moment of it, before or
  // after one of its calls; sometimes one call fails.
  async round(): Promise<void> {
    const before = Math.floor(this.random() * 4);
    for (let count = 0; count < before; count += 1) this.some_work();
    const moment = 1 + Math.floor(this.random() * MOMENTS);
    const failing_removals = this.shapes.failing_removals && this.random() < 0.2;
    if (failing_removals) this.world.failing.set("trash_local", "io");
    let failure = this.shapes.failing_calls ? this.one_failure() : null;
    // Recycling that fails all pass long already fails each time.
    if (failing_removals && failure?.cmd === "trash_local" && !failure.after) failure = null;
    const failing = (after: boolean) => (after ? this.world.failing_after : this.world.failing);
    let seen = 0;
    let of_failing = 0;
    let armed = false;
    // A failure fires on its call only: any later call finds it gone.
    const disarm = () => {
      if (armed) failing(failure!.after).delete(failure!.cmd);
      armed = false;
    };
    const arm_for = (cmd: string, after: boolean) => {
      if (failure === null || failure.cmd !== cmd || failure.after !== after || ++of_failing !== failure.nth) return;
      failing(after).set(cmd, failure.error);
      armed = true;
      this.note(`  ${cmd} fails ${after ? "after" : "before"} its effect: ${String(failure.error)}`);
    };
    const at_moment = (cmd: string, after: boolean): boolean => {
      if (++seen !== moment) return false;
      this.some_work(`${after ? "after" : "before"} ${cmd}`);
      return true;
    };
    const kill_at = this.shapes.kills && this.random() < KILLED_PASSES ? 1 + Math.floor(this.random() * KILL_MOMENTS) : 0;
    let events = 0;
    const maybe_kill = (cmd: string, after: boolean) => {
      if (++events !== kill_at) return;
      this.world.killed = true;
      this.note(`  killed ${after ? "after" : "before"} ${cmd}`);
    };
    this.world.on_command = (cmd) => {
      disarm();
      this.note(`  ${cmd} ${JSON.stringify(this.world.calls.at(-1)!.args)}`);
      if (!at_moment(cmd, false)) this.maybe_save_into_removed(cmd);
      arm_for(cmd, false);
      maybe_kill(cmd, false);
    };
    this.world.after_command = (cmd) => {
      disarm();
      this.note_look(cmd);
      this.note_deletion(cmd);
      at_moment(cmd, true);
      arm_for(cmd, true);
      maybe_kill(cmd, true);
    };
    this.passing = true;
    const status = await this.driven.pass();
    this.passing = false;
    if (this.world.killed) {
      // Started again: a new engine with only what the killed one saved.
      this.world.restart();
      this.driven = drive(this.world);
    }
    this.saved_since_look.clear();
    disarm();
    this.note(`pass ${JSON.stringify(status)} ${this.sides()} nodes ${JSON.stringify([...this.world.nodes])}`);
    this.world.failing.delete("trash_local");
    this.world.on_command = () => undefined;
    this.world.after_command = () => undefined;
  }

  private snapshot(): string {
    return JSON.stringify([this.world.local_files(), this.world.cloud_files(), [...this.world.nodes]]);
  }

  // Passes until one changes nothing: its final status, and every settling pass that said the sides
  // were in step ("done" with nothing to say: "Up to date") while they were not.
  async settle(): Promise<{ ended: string; untrue: string[] }> {
    const untrue: string[] = [];
    let ended = "";
    for (let count = 1; count <= MAX_SETTLING_PASSES; count += 1) {
      const before = this.snapshot();
      const status = await this.driven.pass();
      ended = `${status.state}: ${status.message ?? ""}`;
      const apart = this.apart();
      this.note(`settling pass ${JSON.stringify(status)} ${this.sides()} nodes ${JSON.stringify([...this.world.nodes])}`);
      if (ended === "done: " && apart.length > 0) untrue.push(`settling pass ${count} said up to date while apart ${JSON.stringify(apart)}`);
      if (this.snapshot() === before) return { ended, untrue };
    }
    return { ended: `still changing after ${MAX_SETTLING_PASSES} passes (${ended})`, untrue };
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

  // The saved versions found nowhere the user would look. A deleted cloud file counts for nothing:
  // what a person deleted is no longer in `latest`, so a version found only there was deleted by sync.
  lost(): string[] {
    // The service cannot delete only a given version: a save landing between the pass's look and
    // its DELETE is in the Trash, the one moment the README names.
    const trashed_in_that_moment = [...this.world.cloud.values()].filter((item) => item.deleted && this.trashed_over_saves.has(item.content));
    const kept = new Set<string>([
      ...Object.values(this.world.local_files()),
      ...this.world.recycled.map((file) => file.content),
      ...Object.values(this.world.cloud_files()),
      ...trashed_in_that_moment.map((item) => item.content),
    ]);
    return [...this.latest].filter((content) => !kept.has(content));
  }

  // Saved versions that nobody deleted, found only in the recycle bin: sync took them away.
  binned(): string[] {
    const kept = new Set<string>([...Object.values(this.world.local_files()), ...Object.values(this.world.cloud_files())]);
    const binned = new Set(this.world.recycled.map((file) => file.content));
    return [...this.latest].filter((content) => !kept.has(content) && binned.has(content));
  }
}

describe("random sessions on both sides", () => {
  it("end with both sides the same and every last-saved version kept", { timeout: Math.max(60_000, SEEDS.length * 20) }, async () => {
    const failures: string[] = [];
    for (const seed of SEEDS) {
      const session = new Session(random_source(seed), SHAPES);
      for (let round = 0; round < ROUNDS; round += 1) await session.round();
      const { ended, untrue } = await session.settle();
      if (LOGGING) console.log(session.log.join("\n"));
      const lost = session.lost();
      const apart = session.apart();
      const binned = session.binned();
      if (ended !== "done: " || untrue.length > 0 || lost.length > 0 || apart.length > 0 || binned.length > 0) {
        const sides = JSON.stringify([session.world.local_files(), session.world.cloud_files()]);
        const raced = lost.filter((content) => session.trashed_over_saves.has(content));
        const why = raced.length > 0 ? ` (trashed by a deletion sent over a save made after its look: ${JSON.stringify(raced)})` : "";
        failures.push(`seed ${seed}: ${ended}; ${untrue.join("; ")}${untrue.length > 0 ? "; " : ""}lost ${JSON.stringify(lost)}${why}; binned ${JSON.stringify(binned)}; apart ${JSON.stringify(apart)}; ${sides}`);
      }
    }
    if (LOGGING) console.log(failures.join("\n"));
    expect(failures).toEqual([]);
  });
});

