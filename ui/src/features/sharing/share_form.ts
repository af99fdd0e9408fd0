// What the sharing dialogs send and show: the share settings body, the public link text and the
// addresses of an invitation.
import type { ShareChange } from "../../lib/api/sharing";
import { WEB_HOST } from "../../lib/config";
import { end_of_local_day, local_date } from "../../lib/ui/dates";

const DAY_MS = 86_400_000;
export const PAST_EXPIRY_TEXT = "Choose a future expiry date, or leave it empty for no expiry.";

export interface ShareForm {
  date: string;
  password: string;
  removePassword: boolean;
}

// The service counts whole days from now, so the link ends on the chosen day at the time of
// the save: the most days that do not take it past that day's end. A link saved again with
// the same day keeps it. A day whose clocks go forward can be stepped over when the save falls in
// the last hour before a midnight: the link then ends late on the day before rather than outlive
// the day chosen. Never fewer than the one day the service takes.
export function expires_in_days(date: string, now: Date): number {
  if (date === "") return 0;
  return Math.max(1, Math.floor((end_of_local_day(date).getTime() - now.getTime()) / DAY_MS));
}

// The first local day a link can end on: the day one day from now falls on, as the service
// counts at least one. That is tomorrow, save where clocks change near midnight and the day in
// between is an hour short or long.
export function earliest_expiry(now: Date): string {
  return local_date(new Date(now.getTime() + DAY_MS).toISOString());
}

export function share_body(form: ShareForm, now: Date): { body: ShareChange } | { error: string } {
  if (form.date !== "" && form.date < earliest_expiry(now)) return { error: PAST_EXPIRY_TEXT };
  const expiresInDays = expires_in_days(form.date, now);
  if (form.removePassword) return { body: { expiresInDays, removePassword: true } };
  if (form.password !== "") return { body: { expiresInDays, password: form.password } };
  return { body: { expiresInDays } };
}

// A link whose expiry has passed no longer opens, though the service still returns it.
export function link_expired(expiresAt: string | null | undefined, now: Date): boolean {
  if (!expiresAt) return false;
  const at = new Date(expiresAt).getTime();
  return !Number.isNaN(at) && at <= now.getTime();
}

export function public_link(token: string | undefined): string {
  return token ? `${WEB_HOST}/s/${token}` : "";
}

export function invite_addresses(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}
