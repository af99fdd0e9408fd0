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
