import { useRef, useState } from "react";

// A date input that reads empty while it holds no date: left to itself, WebKit draws today's date
// in grey in an empty field, which reads like a chosen day. The grey parts stay hidden (theme.css)
// while no part of a date is in the field; in their place the empty field shows its placeholder,
// and its own button opens the picker, since not every engine draws one.
//
// A field holding part of a date (a day typed without its year, keys pressed in the picker) has
// an empty value, though it shows a date: the input's own validity says so (badInput). The
// field then shows what it holds, and tells its owner the date is partial, so a save is refused
// rather than made with no date while one is on screen.
export interface DateFieldProps {
  id: string;
  min: string;
  value: string;
  placeholder: string;
  // partial: the field shows part of a date but holds none (value is then "").
  onChange: (value: string, partial: boolean) => void;
}

export function DateField({ id, min, value, placeholder, onChange }: DateFieldProps) {
  const [partial, setPartial] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const empty = value === "" && !partial;
  // The value does not change while a date is typed part by part, so the field is looked at after
  // every key and when it loses focus, not only on change.
  const look = () => {
    const input = field.current;
    if (input === null) return;
    const now = holds_part_of_a_date(input);
    if (now === partial) return;
    setPartial(now);
    onChange(input.value, now);
  };
  return (
    <span className="date-field">
      <input
        ref={field}
        id={id}
        type="date"
        min={min}
        value={value}
        data-empty={empty ? "" : undefined}
        onKeyUp={look}
        onBlur={look}
        onChange={(event) => {
          const now = holds_part_of_a_date(event.target);
          setPartial(now);
          onChange(event.target.value, now);
        }}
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

function holds_part_of_a_date(input: HTMLInputElement): boolean {
  return input.value === "" && input.validity.badInput;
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
