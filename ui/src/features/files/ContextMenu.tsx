import { useEffect, useLayoutEffect, useRef } from "react";
import type { MenuItem } from "../../lib/ui/menu";
import { menu_position } from "./menu_position";

export interface ContextMenuProps {
  x: number;
  y: number;
  items: MenuItem[];
  onClose: () => void;
}

export function ContextMenu({ x, y, items, onClose }: ContextMenuProps) {
  const box = useRef<HTMLDivElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  const { left, top } = menu_position(x, y, items.length, window.innerWidth, window.innerHeight);

  useEffect(() => {
    const on_click = (event: MouseEvent): void => {
      if (!box.current?.contains(event.target as Node)) close.current();
    };
    const on_key = (event: KeyboardEvent): void => {
      if (event.key === "Escape") close.current();
    };
    const on_resize = (): void => close.current();
    window.addEventListener("click", on_click);
    window.addEventListener("keydown", on_key);
    window.addEventListener("resize", on_resize);
    return () => {
      window.removeEventListener("click", on_click);
      window.removeEventListener("keydown", on_key);
      window.removeEventListener("resize", on_resize);
    };
  }, []);

  // A menu opened from the keyboard must be usable from it too.
  useLayoutEffect(() => {
    box.current?.querySelector<HTMLButtonElement>("button")?.focus();
  }, [items]);

  return (
    <div className="ctxmenu" role="menu" ref={box} style={{ left, top }}>
      {items.map((item, index) => (
        <button
          key={index}
          role="menuitem"
          className={item.danger ? "ctx-item danger" : "ctx-item"}
          onClick={() => {
            close.current();
            item.onClick();
          }}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
