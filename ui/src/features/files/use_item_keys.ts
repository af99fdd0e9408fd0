// The keys that act on the items of a file view from anywhere in the window: Ctrl+A selects every
// shown item (not the page's text), Delete moves the selection to Trash, F2 renames the one
// selected item, Enter opens or previews it and Escape clears the selection. Text fields keep
// their own keys, a focused control its Enter, and an open dialog or menu takes them all.
import { useEffect, useLayoutEffect, useRef } from "react";
import { FILE_ROUTES } from "./FileViews";

export interface ItemKeys {
  route: string;
  signedIn: boolean;
  busy: boolean;
  select_every: () => void;
  remove: () => void;
  rename: () => void;
  open: () => void;
  clear: () => void;
}

const TEXT_INPUTS = new Set(["text", "search", "email", "password", "number", "url", "tel"]);

function typing_in(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUTS.has(target.type);
}

// Enter presses these by itself.
function control_of(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest("button, a[href], input, select, textarea") !== null;
}

function something_on_top(): boolean {
  return document.querySelector('[aria-modal="true"], [role="menu"]') !== null;
}

export function item_key_action(event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">, keys: ItemKeys): (() => void) | null {
  if (!keys.signedIn || !FILE_ROUTES.includes(keys.route) || keys.route === "shared-with-me") return null;
  const ctrl = event.ctrlKey || event.metaKey;
  if (ctrl && !event.altKey && !event.shiftKey && event.key.toLowerCase() === "a") return keys.select_every;
  if (ctrl || event.altKey) return null;
  // In Trash the items are already there; deleting them forever stays a deliberate menu choice.
  if (event.key === "Delete" && keys.route !== "trash" && !keys.busy) return keys.remove;
  if (event.key === "F2" && keys.route !== "trash") return keys.rename;
  if (event.key === "Enter" && !event.shiftKey && keys.route !== "trash") return keys.open;
  if (event.key === "Escape") return keys.clear;
  return null;
}

export function use_item_keys(keys: ItemKeys): void {
  const latest = useRef(keys);
  useLayoutEffect(() => {
    latest.current = keys;
  });
  useEffect(() => {
    const on_key = (event: KeyboardEvent): void => {
      if (event.defaultPrevented || typing_in(event.target) || something_on_top()) return;
      if (event.key === "Enter" && control_of(event.target)) return;
      const action = item_key_action(event, latest.current);
      if (!action) return;
      event.preventDefault();
      action();
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, []);
}
