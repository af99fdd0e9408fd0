// Left and Right in a preview go through the items of the page it was opened from, in their
// order (a file list's folders left out), the same on every page.
import type { KeyboardEvent } from "react";

export function preview_step(key: string): -1 | 1 | null {
  if (key === "ArrowLeft") return -1;
  if (key === "ArrowRight") return 1;
  return null;
}

export function neighbour<T extends { id: string }>(items: readonly T[], id: string, step: -1 | 1): T | null {
  const at = items.findIndex((item) => item.id === id);
  return at < 0 ? null : (items[at + step] ?? null);
}

// A player's own arrow keys seek; a field's move the caret.
function keeps_arrows(target: EventTarget): boolean {
  return target instanceof Element && target.closest("video, audio, input, select, textarea") !== null;
}

// The preview's key handler: Left or Right shows the neighbour, when there is one.
export function step_on_arrows<T extends { id: string }>(items: readonly T[], current: T, onShow: (item: T) => void) {
  return (event: KeyboardEvent<HTMLElement>): void => {
    const step = preview_step(event.key);
    if (step === null || event.altKey || event.ctrlKey || event.metaKey || keeps_arrows(event.target)) return;
    event.preventDefault();
    const next = neighbour(items, current.id, step);
    if (next) onShow(next);
  };
}
