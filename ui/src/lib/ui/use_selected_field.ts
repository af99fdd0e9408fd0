import { useLayoutEffect, useRef } from "react";

// A field that opens focused with its suggested text selected: typing replaces the suggestion
// instead of adding to its end.
export function use_selected_field() {
  const field = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  return field;
}
