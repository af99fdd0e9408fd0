// Copying text to the clipboard: "Copied" shows for 1500 ms once the clipboard took the text;
// a refusal, or a clipboard that is not there at all, changes nothing.
import { useEffect, useRef, useState } from "react";

const SHOWN_MS = 1500;

export function use_copied(): { copied: boolean; copy: (text: string) => void } {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (timer.current !== null) clearTimeout(timer.current);
  }, []);
  const copy = (text: string): void => {
    let writing: Promise<void>;
    try {
      writing = navigator.clipboard.writeText(text);
    } catch {
      return;
    }
    writing.then(
      () => {
        if (timer.current !== null) clearTimeout(timer.current);
        setCopied(true);
        timer.current = setTimeout(() => setCopied(false), SHOWN_MS);
      },
      () => undefined,
    );
  };
  return { copied, copy };
}
