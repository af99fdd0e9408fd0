// Where a context menu is drawn so that it stays inside the window.
export const MENU_WIDTH = 200;
export const ITEM_HEIGHT = 34;
export const MENU_PADDING = 12;

export function menu_position(x: number, y: number, items: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.min(x, width - MENU_WIDTH), top: Math.min(y, height - (ITEM_HEIGHT * items + MENU_PADDING)) };
}

// A button pressed from the keyboard reports the pointer at 0, 0: the menu then opens at the
// button instead of the window's corner.
export function menu_anchor(x: number, y: number, rect: { left: number; top: number; height: number }): { x: number; y: number } {
  if (x === 0 && y === 0) return { x: rect.left + 24, y: rect.top + Math.min(rect.height, 32) };
  return { x, y };
}
