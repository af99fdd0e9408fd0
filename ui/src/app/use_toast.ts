// The toast region's text. Posting the text already shown changes no state, so its 3.5 s are not
// restarted.
import { useCallback, useEffect, useState } from "react";
import type { OnNotice } from "../lib/ui/notice";

export const TOAST_MS = 3_500;

export interface Toast {
  text: string | null;
  notice: OnNotice;
  clear: () => void;
}

export function use_toast(): Toast {
  const [text, setText] = useState<string | null>(null);
  const notice = useCallback((posted: string) => setText(posted), []);
  const clear = useCallback(() => setText(null), []);
  return { text, notice, clear };
}

// Installed in its own place among AppShell's effects; the state above is needed earlier.
export function use_toast_timer(toast: Toast): void {
  useEffect(() => {
    if (toast.text === null) return;
    const timer = setTimeout(toast.clear, TOAST_MS);
    return () => clearTimeout(timer);
  }, [toast.text]);
}
