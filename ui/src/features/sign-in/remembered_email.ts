// The email "Remember my email" keeps between sign-ins; storage that fails counts as none.
const REMEMBERED_EMAIL_KEY = "lh:si:email";

export function read_remembered_email(): string {
  try {
    return (localStorage.getItem(REMEMBERED_EMAIL_KEY) ?? "").trim();
  } catch {
    return "";
  }
}

export function remember_email(remember: boolean, email: string): void {
  try {
    if (remember) localStorage.setItem(REMEMBERED_EMAIL_KEY, email.trim());
    else localStorage.removeItem(REMEMBERED_EMAIL_KEY);
  } catch {
    // the sign-in succeeded; only the convenience is lost
  }
}

export const MIN_PASSWORD_LENGTH = 4;

export function with_email(url: string, email: string): string {
  const trimmed = email.trim();
  return trimmed === "" ? url : `${url}?email=${encodeURIComponent(trimmed)}`;
}
