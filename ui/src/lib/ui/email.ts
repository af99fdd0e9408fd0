// What an email address must look like before it is sent anywhere.
export const EMAIL_INVALID_TEXT = "Enter a valid email address.";

// Not anchored: a non-space run, "@", a non-space run, ".", a non-space run, anywhere.
export function email_is_valid(email: string): boolean {
  return /\S+@\S+\.\S+/.test(email.trim());
}
