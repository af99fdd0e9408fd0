import { useRef, useState } from "react";

// A date input that reads empty while it holds no date: left to itself, WebKit draws today's date
// in grey in an empty field, which reads like a chosen day. The grey parts stay hidden (theme.css)
// until a key is typed into the field, so typing a date still shows what is typed; the picker
// sets a whole date at once. In their place the empty field shows its placeholder, and its own
// button opens the picker, since not every engine draws one.
export interface DateFieldProps {
  id: string;
  min: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}

export function DateField({ id, min, value, placeholder, onChange }: DateFieldProps) {
  const [typing, setTyping] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const empty = value === "" && !typing;
  return (
    <span className="date-field">
      <input
        ref={field}
        id={id}
        type="date"
        min={min}
        value={value}
        data-empty={empty ? "" : undefined}
        onKeyDown={() => setTyping(true)}
        onBlur={() => setTyping(false)}
        onChange={(event) => onChange(event.target.value)}
      />
      {empty && (
        <span className="date-field-hint" aria-hidden="true">
          {placeholder}
        </span>
      )}
      <button type="button" className="date-field-pick" aria-label="Choose date" title="Choose date" onClick={() => open_picker(field.current)}>
        <CalendarGlyph />
      </button>
    </span>
  );
}

// Where an engine has no picker to show, or refuses it, the focused field still takes a typed date.
function open_picker(field: HTMLInputElement | null): void {
  if (field === null) return;
  field.focus();
  try {
    field.showPicker?.();
  } catch {
    // Focus is what is left.
  }
}

function CalendarGlyph() {
  return (
    <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false">
      <rect x="3" y="5" width="18" height="16" rx="2" />
      <path d="M3 10h18M8 3v4M16 3v4" />
    </svg>
  );
}
