import { useState } from "react";

// A date input that reads empty while it holds no date: left to itself, WebKit draws today's date
// in grey in an empty field, which reads like a chosen day. The grey parts stay hidden (theme.css)
// until a key is typed into the field, so typing a date still shows what is typed; the picker
// sets a whole date at once.
export interface DateFieldProps {
  id: string;
  min: string;
  value: string;
  onChange: (value: string) => void;
}

export function DateField({ id, min, value, onChange }: DateFieldProps) {
  const [typing, setTyping] = useState(false);
  return (
    <input
      id={id}
      type="date"
      min={min}
      value={value}
      data-empty={value === "" && !typing ? "" : undefined}
      onKeyDown={() => setTyping(true)}
      onBlur={() => setTyping(false)}
      onChange={(event) => onChange(event.target.value)}
    />
  );
}
