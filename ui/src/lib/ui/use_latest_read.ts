// A read whose reply is kept only while it is the newest one asked for: a slow reply for a
// folder or file the dialog has already left never lands on screen.
import { useEffect, useRef } from "react";

export function use_latest_read(): { begin: () => () => boolean } {
  const generation = useRef(0);
  useEffect(
    () => () => {
      generation.current += 1;
    },
    [],
  );
  return {
    begin: () => {
      const mine = ++generation.current;
      return () => generation.current === mine;
    },
  };
}
