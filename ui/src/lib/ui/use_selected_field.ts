import { useLayoutEffect, useRef } from "react";

// A field that opens focused with its suggested text selected (up to select_end when given, as
// a name without its extension): typing replaces the suggestion instead of adding to its end.
export function use_selected_field(select_end?: number) {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    const input = field.current;
    input?.focus();
    if (select_end === undefined) input?.select();
    else input?.setSelectionRange(0, select_end);
  }, []);
  return field;
}
