// The signature screens' rules and texts: valid signer rows, the title from a file name, the
// allowance line, status labels and a recipient's state.
import type { Signer } from "../../lib/api/signatures";
import type { SignatureEntitlement, SignatureRecipient } from "../../lib/api/records";
import { format_date } from "../../lib/ui/format";
import { counted } from "../../lib/ui/plural";

export const MAX_SIGNERS = 10;
const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

export interface SignerRow {
  email: string;
  name: string;
}

export function is_valid_row(row: SignerRow): boolean {
  return EMAIL.test(row.email.trim());
}

export function valid_signers(rows: SignerRow[]): Signer[] {
  return rows.filter(is_valid_row).map((row) => {
    const name = row.name.trim();
    return name === "" ? { email: row.email.trim() } : { email: row.email.trim(), name };
  });
}

// The last extension goes: "report.final.pdf" gives "report.final"; a bare final dot stays.
export function title_from_name(name: string): string {
  return name.replace(/\.[^.]+$/, "");
}

export function is_blocked(e: SignatureEntitlement | null): boolean {
  return e !== null && !e.isPro && e.freeRemaining === 0 && e.balance < e.envelopeCost;
}

export function allowance_line(e: SignatureEntitlement | null): string | null {
  if (e === null) return null;
  if (e.isPro) return "Unlimited signature sends on your Pro plan.";
  if (e.freeRemaining > 0) return `${counted(e.freeRemaining, "free send")} left this month.`;
  if (is_blocked(e)) return `You’ve used your ${e.freeAllowance} free sends this month. Add credits on the web to send more.`;
  return `Free sends used up. This send uses ${counted(e.envelopeCost, "credit")} (balance ${e.balance}).`;
}

export function send_label(count: number, sending: boolean): string {
  if (sending) return "Sending…";
  return count === 0 ? "Send to signers" : `Send to ${counted(count, "signer")}`;
}

const STATUS: Record<string, { label: string; tone: "muted" | "brand" | "red" }> = {
  DRAFT: { label: "Draft", tone: "muted" },
  SENT: { label: "Awaiting signatures", tone: "muted" },
  COMPLETED: { label: "Completed", tone: "brand" },
  DECLINED: { label: "Declined", tone: "red" },
  CANCELLED: { label: "Cancelled", tone: "muted" },
  EXPIRED: { label: "Expired", tone: "red" },
};

export function status_label(status: string): string {
  return STATUS[status]?.label ?? status;
}

export function status_tone(status: string): "muted" | "brand" | "red" {
  return STATUS[status]?.tone ?? "muted";
}

export function recipient_state(r: SignatureRecipient): string {
  if (r.signedAt) return `Signed ${format_date(r.signedAt)}`;
  if (r.status === "VIEWED") return "Opened";
  if (r.status === "DECLINED") return "Declined";
  return "Not opened";
}
