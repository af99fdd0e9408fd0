// The keys that act on the items of a file view from anywhere in the window: Ctrl+A selects every
// shown item (not the page's text), Delete moves the selection to Trash and F2 renames the one
// selected item. Text fields keep their own keys, and an open dialog or menu takes them all.
import { useEffect, useLayoutEffect, useRef } from "react";
import { FILE_ROUTES } from "./FileViews";

export interface ItemKeys {
  route: string;
  signedIn: boolean;
  busy: boolean;
  select_every: () => void;
  remove: () => void;
  rename: () => void;
}

const TEXT_INPUTS = new Set(["text", "search", "email", "password", "number", "url", "tel"]);

function typing_in(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target instanceof HTMLInputElement && TEXT_INPUTS.has(target.type);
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
      const action = item_key_action(event, latest.current);
      if (!action) return;
      event.preventDefault();
      action();
    };
    document.addEventListener("keydown", on_key);
    return () => document.removeEventListener("keydown", on_key);
  }, []);
}
