// The selection rules of the views, on the ordered ids of what is shown.

export interface Selection {
  selected: ReadonlySet<string>;
  anchor: string | null;
}

export interface ClickKeys {
  ctrl: boolean;
  shift: boolean;
}

export function click_select(state: Selection, id: string, keys: ClickKeys, order: readonly string[]): Selection {
  if (keys.shift && state.anchor !== null) {
    const from = order.indexOf(state.anchor);
    const to = order.indexOf(id);
    if (from >= 0 && to >= 0) {
      const range = order.slice(Math.min(from, to), Math.max(from, to) + 1);
      const selected = new Set(keys.ctrl ? state.selected : []);
      for (const each of range) selected.add(each);
      return { selected, anchor: state.anchor };
    }
  }
  if (keys.ctrl) return { selected: toggled(state.selected, id), anchor: id };
  return { selected: new Set([id]), anchor: id };
}

export function toggled(selected: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(selected);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

// Ids no longer shown stay in the set but count for nothing.
export function shown_selected(selected: ReadonlySet<string>, order: readonly string[]): string[] {
  return order.filter((id) => selected.has(id));
}

export function all_selected(selected: ReadonlySet<string>, order: readonly string[]): boolean {
  return order.length > 0 && order.every((id) => selected.has(id));
}

export function flip_select_all(selected: ReadonlySet<string>, order: readonly string[]): Set<string> {
  return all_selected(selected, order) ? new Set() : new Set(order);
}
