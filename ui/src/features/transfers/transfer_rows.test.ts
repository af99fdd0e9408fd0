import { describe, expect, it } from "vitest";
import type { XferProgress } from "../../lib/host/records";
import {
  INITIAL_TRANSFERS,
  dock_view,
  progress_label,
  reduce_transfers,
  type TransferAction,
  type TransferState,
} from "./transfer_rows";

const ev = (id: string, state: string, done = 0, total = 0, kind = "upload"): XferProgress => ({ id, name: id, kind, done, total, state, error: null });
const run = (actions: TransferAction[], from: TransferState = INITIAL_TRANSFERS): TransferState => actions.reduce(reduce_transfers, from);
const progress = (...events: XferProgress[]): TransferAction => ({ type: "progress", events });
const switched = (...waiting: XferProgress[]): TransferAction => ({ type: "switch_account", waiting });
const summary = (state: TransferState) => ({
  rows: [...state.rows.values()].map((row) => `${row.id}:${row.state}`),
  running: state.running,
  view: dock_view(state),
});

describe("transfer rows", () => {
  it.each<[string, TransferAction[], ReturnType<typeof summary>]>([
    ["ids keep the place of their first arrival; a later event replaces its row", [progress(ev("a", "running"), ev("b", "running"), ev("a", "done", 5, 5))], { rows: ["a:done", "b:running"], running: 1, view: "dock" }],
    ["a transfer that failed before any progress still shows its failed row", [progress(ev("a", "failed"))], { rows: ["a:failed"], running: 0, view: "dock" }],
    ["a failure while the dock is closed leaves it closed", [progress(ev("a", "running"), ev("a", "done")), { type: "close" }, progress(ev("b", "failed"))], { rows: ["a:done", "b:failed"], running: 0, view: "pill" }],
    ["a running event brings a closed dock back", [progress(ev("a", "running")), { type: "close" }, progress(ev("b", "running"))], { rows: ["a:running", "b:running"], running: 2, view: "dock" }],
    ["a closed dock shows the pill until something runs", [progress(ev("a", "running")), { type: "close" }, progress(ev("a", "done"))], { rows: ["a:done"], running: 0, view: "pill" }],
    ["the sweep takes finished rows and leaves failed and running ones", [progress(ev("a", "done"), ev("b", "failed"), ev("c", "running")), { type: "sweep" }], { rows: ["b:failed", "c:running"], running: 1, view: "dock" }],
    ["a sweep that empties the rows hides the dock", [progress(ev("a", "running"), ev("a", "done")), { type: "sweep" }], { rows: [], running: 0, view: "none" }],
    ["Clear finished with only finished rows keeps the dock open and empty", [progress(ev("a", "running"), ev("a", "done"), ev("b", "failed")), { type: "clear_finished" }], { rows: [], running: 0, view: "dock" }],
    ["Clear finished keeps running rows", [progress(ev("a", "running"), ev("b", "done")), { type: "clear_finished" }], { rows: ["a:running"], running: 1, view: "dock" }],
    ["a lost transfer's running row fails", [progress(ev("a", "running", 3, 9)), { type: "lost", id: "a" }], { rows: ["a:failed"], running: 0, view: "dock" }],
    ["a lost id whose row has ended, or never came, changes nothing", [progress(ev("a", "running"), ev("a", "done")), { type: "lost", id: "a" }, { type: "lost", id: "zz" }], { rows: ["a:done"], running: 0, view: "dock" }],
    ["a row that comes back after the sweep goes to the end", [progress(ev("a", "done"), ev("b", "failed")), { type: "sweep" }, progress(ev("a", "running"))], { rows: ["b:failed", "a:running"], running: 1, view: "dock" }],
  ])("%s", (_name, actions, expected) => {
    expect(summary(run(actions))).toEqual(expected);
  });

  it.each<[string, TransferAction[], ReturnType<typeof summary>]>([
    ["another account finds the dock empty and hidden", [progress(ev("a", "running"), ev("b", "done"), ev("c", "failed")), switched()], { rows: [], running: 0, view: "none" }],
    ["the last account's running transfer reports to nobody, to its end", [progress(ev("a", "running")), switched(), progress(ev("a", "running", 5, 9), ev("a", "done", 9, 9))], { rows: [], running: 0, view: "none" }],
    ["after that end its id is a new transfer's", [progress(ev("a", "running")), switched(), progress(ev("a", "failed")), progress(ev("a", "running"))], { rows: ["a:running"], running: 1, view: "dock" }],
    ["an end and a new start in one batch: the start shows", [progress(ev("a", "running")), switched(), progress(ev("a", "done"), ev("a", "running"))], { rows: ["a:running"], running: 1, view: "dock" }],
    ["an id whose transfer had ended is the next account's at once", [progress(ev("a", "done"), ev("b", "failed")), switched(), progress(ev("a", "running"), ev("b", "running"))], { rows: ["a:running", "b:running"], running: 2, view: "dock" }],
    ["a new id shows as usual", [progress(ev("a", "running")), switched(), progress(ev("n", "running"))], { rows: ["n:running"], running: 1, view: "dock" }],
    ["events still waiting at the switch are the last account's", [progress(ev("a", "done")), switched(ev("w", "running"), ev("x", "running"), ev("x", "done"), ev("a", "running")), progress(ev("w", "running"), ev("x", "running"), ev("a", "running"))], { rows: ["x:running"], running: 1, view: "dock" }],
    ["a second switch keeps ignoring what the first left running", [progress(ev("a", "running")), switched(), switched(), progress(ev("a", "running"))], { rows: [], running: 0, view: "none" }],
    ["a lost transfer of the last account lets its id go", [progress(ev("a", "running")), switched(), { type: "lost", id: "a" }, progress(ev("a", "running"))], { rows: ["a:running"], running: 1, view: "dock" }],
  ])("account switch: %s", (_name, actions, expected) => {
    expect(summary(run(actions))).toEqual(expected);
  });

  it("only a timed removal marks the rows; every event and Clear finished unmark them", () => {
    const swept = run([progress(ev("a", "done"), ev("b", "failed")), { type: "sweep" }]);
    expect(swept.removedByTimer).toBe(true);
    expect(run([progress(ev("c", "failed"))], swept).removedByTimer).toBe(false);
    expect(run([{ type: "clear_finished" }], swept).removedByTimer).toBe(false);
    expect(run([{ type: "sweep" }], run([progress(ev("c", "failed"))], swept))).toMatchObject({ removedByTimer: false });
  });

  it("the minimised flag survives closing and reopening; only the toggle changes it", () => {
    const state = run([progress(ev("a", "running")), { type: "toggle_min" }, { type: "close" }, progress(ev("a", "running")), { type: "reopen" }]);
    expect(state.minimised).toBe(true);
    expect(run([{ type: "toggle_min" }], state).minimised).toBe(false);
  });

  it.each([
    [0, 0, "…"],
    [5, 0, "…"],
    [0, 10, "0%"],
    [1, 3, "33%"],
    [2, 3, "67%"],
    [10, 10, "100%"],
  ])("a running row at %i of %i reads %s", (done, total, label) => {
    expect(progress_label(ev("a", "running", done, total))).toBe(label);
  });
});
