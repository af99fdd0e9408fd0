import { describe, expect, it } from "vitest";
import { arrow_step } from "./arrow_keys";
import { item_key_action, type ItemKeys } from "./use_item_keys";

const keys = (over: Partial<ItemKeys> = {}): ItemKeys => ({
  route: "files",
  signedIn: true,
  busy: false,
  select_every: () => "every",
  remove: () => "remove",
  rename: () => "rename",
  open: () => "open",
  clear: () => "clear",
  ...over,
});
const press = (key: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean; shift?: boolean } = {}) => ({
  key,
  ctrlKey: mods.ctrl ?? false,
  metaKey: mods.meta ?? false,
  altKey: mods.alt ?? false,
  shiftKey: mods.shift ?? false,
});

describe("item keys", () => {
  it.each([
    ["Ctrl+A on My files", press("a", { ctrl: true }), keys(), "every"],
    ["Ctrl+A with Caps Lock", press("A", { ctrl: true }), keys(), "every"],
    ["Cmd+A", press("a", { meta: true }), keys(), "every"],
    ["Ctrl+A in Trash", press("a", { ctrl: true }), keys({ route: "trash" }), "every"],
    ["Delete", press("Delete"), keys({ route: "recent" }), "remove"],
    ["F2", press("F2"), keys(), "rename"],
    ["plain a", press("a"), keys(), null],
    ["Ctrl+Shift+A", press("a", { ctrl: true, shift: true }), keys(), null],
    ["Delete in Trash", press("Delete"), keys({ route: "trash" }), null],
    ["F2 in Trash", press("F2"), keys({ route: "trash" }), null],
    ["Delete while a run goes on", press("Delete"), keys({ busy: true }), null],
    ["Ctrl+A on Shared with me", press("a", { ctrl: true }), keys({ route: "shared-with-me" }), null],
    ["Ctrl+A on the Sync page", press("a", { ctrl: true }), keys({ route: "sync" }), null],
    ["Ctrl+A signed out", press("a", { ctrl: true }), keys({ signedIn: false }), null],
    ["Enter", press("Enter"), keys({ route: "starred" }), "open"],
    ["Enter in Trash", press("Enter"), keys({ route: "trash" }), null],
    ["Ctrl+Enter", press("Enter", { ctrl: true }), keys(), null],
    ["Escape", press("Escape"), keys(), "clear"],
    ["Escape in Trash", press("Escape"), keys({ route: "trash" }), "clear"],
  ])("%s", (_, event, state, want) => {
    const action = item_key_action(event, state) as (() => string) | null;
    expect(action ? action() : null).toBe(want);
  });

  it.each([
    ["ArrowDown", 1, 1],
    ["ArrowUp", 1, -1],
    ["ArrowRight", 1, null],
    ["ArrowDown", 5, 5],
    ["ArrowLeft", 5, -1],
    ["Enter", 5, null],
  ])("%s in a view of %i columns moves by %s", (key, columns, step) => {
    expect(arrow_step(key as string, columns as number)).toBe(step);
  });
});
