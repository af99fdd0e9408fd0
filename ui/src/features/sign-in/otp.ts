// The six-box code input's rules, as plain functions of the current code and the box index.

export const OTP_LENGTH = 6;

export interface OtpStep {
  code: string;
  focus: number;
}

function digits_of(text: string): string {
  return text.replace(/\D/g, "");
}

// The code is built from the first j characters, so a digit typed past the end lands at the end.
export function otp_typed(value: string, box: number, received: string): OtpStep | null {
  const digits = digits_of(received);
  if (digits === "") return null;
  const code = (value.slice(0, box) + digits + value.slice(box + digits.length)).slice(0, OTP_LENGTH);
  return { code, focus: Math.min(box + digits.length, OTP_LENGTH - 1) };
}

export function otp_backspace(value: string, box: number): OtpStep | null {
  if (box < value.length) return { code: value.slice(0, box), focus: box };
  if (box > 0) return { code: value.slice(0, box - 1), focus: box - 1 };
  return null;
}

export function otp_pasted(text: string): OtpStep | null {
  const digits = digits_of(text).slice(0, OTP_LENGTH);
  if (digits === "") return null;
  return { code: digits, focus: Math.min(digits.length, OTP_LENGTH - 1) };
}

export function otp_arrow(box: number, key: string): number | null {
  if (key === "ArrowLeft") return Math.max(0, box - 1);
  if (key === "ArrowRight") return Math.min(OTP_LENGTH - 1, box + 1);
  return null;
}
