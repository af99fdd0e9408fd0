import "./theme.css";

export type Theme = "light" | "dark" | "system";

const THEME_KEY = "lh:theme";

export function read_theme(): Theme {
  const stored = localStorage.getItem(THEME_KEY);
  return stored === "dark" || stored === "system" ? stored : "light";
}

export function set_theme(theme: Theme): void {
  document.documentElement.setAttribute("data-theme", theme);
  localStorage.setItem(THEME_KEY, theme);
}

// Runs before the first render, so the first frame already has the stored colours.
export function apply_theme(): void {
  document.documentElement.setAttribute("data-theme", read_theme());
}
