import { useEffect, useRef, type ClipboardEvent, type FormEvent, type KeyboardEvent } from "react";
import { OTP_LENGTH, otp_arrow, otp_backspace, otp_pasted, otp_typed, type OtpStep } from "./otp";

export interface OtpInputProps {
  value: string;
  onChange: (code: string) => void;
  onComplete: (code: string) => void;
  disabled?: boolean;
}

export function OtpInput({ value, onChange, onComplete, disabled = false }: OtpInputProps) {
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  useEffect(() => boxes.current[0]?.focus(), []);

  const apply = (step: OtpStep | null, complete: boolean): void => {
    if (step === null) return;
    onChange(step.code);
    boxes.current[step.focus]?.focus();
    if (complete && step.code.length === OTP_LENGTH) onComplete(step.code);
  };

  const on_input = (box: number) => (event: FormEvent<HTMLInputElement>) =>
    apply(otp_typed(value, box, event.currentTarget.value), true);

  const on_key = (box: number) => (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Backspace") {
      event.preventDefault();
      apply(otp_backspace(value, box), false);
      return;
    }
    const target = otp_arrow(box, event.key);
    if (target === null) return;
    event.preventDefault();
    boxes.current[target]?.focus();
  };

  const on_paste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    apply(otp_pasted(event.clipboardData.getData("text")), true);
  };

  return (
    <div className="otp">
      {Array.from({ length: OTP_LENGTH }, (_, box) => (
        <input
          key={box}
          ref={(element) => (boxes.current[box] = element)}
          aria-label={`Digit ${box + 1}`}
          inputMode="numeric"
          autoComplete="one-time-code"
          maxLength={1}
          value={value[box] ?? ""}
          disabled={disabled}
          onInput={on_input(box)}
          onChange={() => undefined}
          onKeyDown={on_key(box)}
          onPaste={on_paste}
          onFocus={(event) => event.currentTarget.select()}
        />
      ))}
    </div>
  );
}
