import { set_webview_zoom } from "../host/bridge";

export const UI_SCALE_STEPS = [0.9, 1, 1.15, 1.3, 1.5, 1.75] as const;

const UI_SCALE_KEY = "ui-scale";
const DEFAULT_INDEX = 1;

export function read_ui_scale(): number {
  try {
    const stored = Number(localStorage.getItem(UI_SCALE_KEY));
    return UI_SCALE_STEPS.find((step) => step === stored) ?? 1;
  } catch {
    return 1;
  }
}

export async function apply_ui_scale(value: number): Promise<void> {
  try {
    localStorage.setItem(UI_SCALE_KEY, String(value));
  } catch {
    // the size still applies for this run
  }
  await set_webview_zoom(value).catch(() => undefined);
}

export function step_ui_scale(delta: number): void {
  const found = UI_SCALE_STEPS.findIndex((step) => step === read_ui_scale());
  const index = Math.min(UI_SCALE_STEPS.length - 1, Math.max(0, (found < 0 ? DEFAULT_INDEX : found) + delta));
  void apply_ui_scale(UI_SCALE_STEPS[index]!);
}

// Compared by the character a key produces, so the shortcuts follow the keyboard layout.
function scale_shortcut(event: KeyboardEvent): (() => void) | null {
  if (!event.ctrlKey && !event.metaKey) return null;
  switch (event.key) {
    case "=":
    case "+":
      return () => step_ui_scale(1);
    case "-":
    case "_":
      return () => step_ui_scale(-1);
    case "0":
      return () => void apply_ui_scale(1);
    default:
      return null;
  }
}

export function init_ui_scale(): () => void {
  void apply_ui_scale(read_ui_scale());
  const on_key = (event: KeyboardEvent): void => {
    const action = scale_shortcut(event);
    if (action === null) return;
    event.preventDefault();
    action();
  };
  window.addEventListener("keydown", on_key);
  return () => window.removeEventListener("keydown", on_key);
}
