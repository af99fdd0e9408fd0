// One entry of a context menu. The item lists are composed by the actions; the menu only draws
// them, so both sides meet here.
export interface MenuItem {
  label: string;
  danger?: boolean;
  onClick: () => void;
}

// What AppShell's menu slot holds.
export interface MenuAt {
  x: number;
  y: number;
  items: MenuItem[];
}

// A button in a row's actions cell; `at` is where a menu it opens should appear.
export interface RowButton {
  label: string;
  icon: "download" | "link" | "more" | "restore" | "bin";
  ariaLabel?: string;
  highlighted?: boolean;
  danger?: boolean;
  onClick: (at: { x: number; y: number }) => void;
}
