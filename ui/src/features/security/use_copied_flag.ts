import { useEffect, useRef, useState } from "react";

export const COPIED_MS = 1500;

// "Copied" for a moment once the clipboard has taken the text; a refused write changes nothing.
export function use_copied_flag(): { on: boolean; copy: (text: string) => void } {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = (text: string): void => {
    let writing: Promise<void>;
    try {
      writing = navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    writing.then(
      () => {
        setOn(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setOn(false), COPIED_MS);
      },
      () => undefined,
    );
  };
  return { on, copy };
}
