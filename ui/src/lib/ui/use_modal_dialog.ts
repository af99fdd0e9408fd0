import "./modal.css";
import { useEffect, useLayoutEffect, useRef, useState, type HTMLAttributes, type MouseEvent, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  'input:not([disabled]):not([type="hidden"])',
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(",");

// Open dialogs, the most recently opened last. Only that one acts on Escape and Tab, so a dialog
// opened from another dialog does not close or trap its parent as well.
const open_dialogs: object[] = [];

function focusable_in(box: HTMLElement): HTMLElement[] {
  return Array.from(box.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (element) => element.offsetParent !== null || element === document.activeElement,
  );
}

function keep_tab_inside(event: KeyboardEvent, box: HTMLElement): void {
  const targets = focusable_in(box);
  if (targets.length === 0) {
    event.preventDefault();
    return;
  }
  const first = targets[0]!;
  const last = targets[targets.length - 1]!;
  const active = document.activeElement;
  if (!box.contains(active)) {
    event.preventDefault();
    (event.shiftKey ? last : first).focus();
  } else if (event.shiftKey && active === first) {
    event.preventDefault();
    last.focus();
  } else if (!event.shiftKey && active === last) {
    event.preventDefault();
    first.focus();
  }
}

// Child positions from the body down to the element.
function place_of(element: HTMLElement): number[] {
  const path: number[] = [];
  for (let at: Element = element; at.parentElement && at !== document.body; at = at.parentElement) {
    path.unshift(Array.prototype.indexOf.call(at.parentElement.children, at));
  }
  return path;
}

function element_at(path: number[]): Element | null {
  let at: Element | null = document.body;
  for (const index of path) at = at?.children[index] ?? null;
  return at;
}

// The opener, or what stands in its place when a render while the dialog was open replaced it
// (a row drawn again, a button whose label changed): the one element of its kind with its name,
// else the element of its kind at its place in the document.
function opener_finder(opener: HTMLElement): () => HTMLElement | null {
  const name_of = (element: Element): string =>
    [element.getAttribute("aria-label"), element.getAttribute("title"), element.id, element.textContent?.trim()].join("\u0000");
  const tag = opener.tagName;
  const name = name_of(opener);
  const place = place_of(opener);
  return () => {
    if (opener.isConnected) return opener;
    const named = Array.from(document.body.querySelectorAll<HTMLElement>(tag)).filter((element) => name_of(element) === name);
    if (named.length === 1) return named[0]!;
    const there = element_at(place);
    return there instanceof HTMLElement && there.tagName === tag ? there : null;
  };
}

export interface ModalDialogOptions {
  label: string;
  onClose: () => void;
  closable?: boolean;
}

export interface ModalDialogProps {
  backdropProps: HTMLAttributes<HTMLDivElement>;
  dialogProps: HTMLAttributes<HTMLDivElement> & { ref: RefObject<HTMLDivElement> };
}

export function use_modal_dialog({ label, onClose, closable = true }: ModalDialogOptions): ModalDialogProps {
  const box = useRef<HTMLDivElement>(null);
  const latest_close = useRef(onClose);
  const token = useRef<object>({});
  useLayoutEffect(() => {
    latest_close.current = onClose;
  });

  // Taken while the opening renders: by the time any effect runs, a field of the dialog may
  // already have taken focus (autoFocus, or a child's own effect), and the opener would be lost.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? opener_finder(document.activeElement) : null));

  useEffect(() => {
    const me = token.current;
    open_dialogs.push(me);
    const element = box.current;
    if (element && !element.contains(document.activeElement)) (focusable_in(element)[0] ?? element).focus();
    return () => {
      open_dialogs.splice(open_dialogs.indexOf(me), 1);
      opener?.()?.focus();
    };
  }, []);

  useEffect(() => {
    const on_key = (event: KeyboardEvent): void => {
      const element = box.current;
      if (!element || open_dialogs[open_dialogs.length - 1] !== token.current) return;
      if (event.key === "Escape") {
        if (!closable) return;
        event.stopPropagation();
        latest_close.current();
      } else if (event.key === "Tab") {
        keep_tab_inside(event, element);
      }
    };
    document.addEventListener("keydown", on_key, true);
    return () => document.removeEventListener("keydown", on_key, true);
  }, [closable]);

  const on_backdrop_down = (event: MouseEvent<HTMLDivElement>): void => {
    if (closable && event.target === event.currentTarget) latest_close.current();
  };

  return {
    backdropProps: { role: "presentation", onMouseDown: on_backdrop_down },
    dialogProps: { ref: box, role: "dialog", "aria-modal": true, "aria-label": label, tabIndex: -1 },
  };
}
