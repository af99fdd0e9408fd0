import { describe, expect, it } from "vitest";
import type { SignatureEntitlement } from "../../lib/api/records";
import { format_date } from "../../lib/ui/format";
import { allowance_line, is_blocked, is_valid_row, recipient_state, send_label, title_from_name, valid_signers } from "./signature_texts";

describe("signer rows", () => {
  it.each([
    ["a@b.co", true],
    [" a@b.co ", true],
    ["a@b", false],
    ["a b@c.d", false],
    ["@c.d", false],
    ["a@@c.d", false],
    ["a@c.", false],
  ])("%j valid: %s", (email, valid) => {
    expect(is_valid_row({ email, name: "" })).toBe(valid);
  });

  it("sends valid rows trimmed, a blank name left out", () => {
    const rows = [{ email: " a@x.org ", name: " Ann " }, { email: "bad", name: "B" }, { email: "c@x.org", name: "  " }];
    expect(valid_signers(rows)).toEqual([{ email: "a@x.org", name: "Ann" }, { email: "c@x.org" }]);
  });
});

describe("title and button", () => {
  it.each([
    ["report.final.pdf", "report.final"],
    [".pdf", ""],
    ["contract.", "contract."],
    ["lease.PDF", "lease"],
  ])("%j gives %j", (name, title) => {
    expect(title_from_name(name)).toBe(title);
  });

  it("names the count of signers, none when there is no valid row", () => {
    expect([send_label(0, false), send_label(1, false), send_label(3, false), send_label(3, true)]).toEqual([
      "Send to signers",
      "Send to 1 signer",
      "Send to 3 signers",
      "Sending…",
    ]);
  });
});

describe("allowance", () => {
  const base: SignatureEntitlement = { isPro: false, freeRemaining: 0, freeAllowance: 3, balance: 2, envelopeCost: 3 };
  it.each([
    [{ isPro: true }, "Unlimited signature sends on your Pro plan.", false],
    [{ freeRemaining: 1 }, "1 free send left this month.", false],
    [{ freeRemaining: 2 }, "2 free sends left this month.", false],
    [{}, "You’ve used your 3 free sends this month. Add credits on the web to send more.", true],
    [{ balance: 3 }, "Free sends used up. This send uses 3 credits (balance 3).", false],
    [{ balance: 5, envelopeCost: 1 }, "Free sends used up. This send uses 1 credit (balance 5).", false],
  ])("%j", (change, line, blocked) => {
    const e = { ...base, ...change };
    expect([allowance_line(e), is_blocked(e)]).toEqual([line, blocked]);
  });

  it("an absent entitlement shows nothing and blocks nothing", () => {
    expect([allowance_line(null), is_blocked(null)]).toEqual([null, false]);
  });
});

describe("recipient state", () => {
  it("a signature's date reads as the dates of the file lists do", () => {
    const signedAt = "2024-03-05T10:00:00Z";
    const state = recipient_state({ email: "a@example.test", status: "SIGNED", signedAt } as Parameters<typeof recipient_state>[0]);
    expect(state).toBe(`Signed ${format_date(signedAt)}`);
    expect(state).toMatch(/Mar/);
  });
});
