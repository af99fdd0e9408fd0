// Arrow keys move the focus from item to item of a view and select the item reached, as a
// click would (Shift extends the range from the anchor; with Ctrl only the focus moves).
import type { KeyboardEvent } from "react";
import type { ClickKeys } from "./selection";

// How far a key moves in a view of `columns` items a row (the list has one).
export function arrow_step(key: string, columns: number): number | null {
  if (key === "ArrowDown") return columns;
  if (key === "ArrowUp") return -columns;
  if (columns > 1 && key === "ArrowRight") return 1;
  if (columns > 1 && key === "ArrowLeft") return -1;
  return null;
}

// Items carry their place in the view's order as data-pos; `id_at` names the item at a place.
export function move_by_arrow(
  event: KeyboardEvent<HTMLElement>,
  columns: number,
  id_at: (pos: number) => string | undefined,
  onClickItem: (id: string, keys: ClickKeys) => void,
): void {
  const step = arrow_step(event.key, columns);
  if (step === null || event.altKey) return;
  const from = (event.target as HTMLElement).closest<HTMLElement>("[data-pos]");
  const pos = from ? Number(from.dataset.pos) + step : 0;
  const id = id_at(pos);
  event.preventDefault();
  if (id === undefined) return;
  event.currentTarget.querySelector<HTMLElement>(`[data-pos="${pos}"]`)?.focus();
  if (!(event.ctrlKey || event.metaKey)) onClickItem(id, { ctrl: false, shift: event.shiftKey });
}
