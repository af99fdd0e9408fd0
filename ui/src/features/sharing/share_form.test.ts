import { afterEach, describe, expect, it } from "vitest";
import { local_date } from "../../lib/ui/dates";
import { expires_in_days, invite_addresses, PAST_EXPIRY_TEXT, public_link, share_body } from "./share_form";

const original_tz = process.env.TZ;
afterEach(() => {
  process.env.TZ = original_tz;
});

// Local 10:00 on a day, as an instant, in the zone set at the time of the call.
const local = (y: number, m: number, d: number, h = 10) => new Date(y, m - 1, d, h, 0, 0);

describe.each(["America/Los_Angeles", "Asia/Tokyo"])("share settings body in %s", (zone) => {
  const at = () => {
    process.env.TZ = zone;
    return local(2026, 3, 14);
  };

  it.each([
    ["2026-03-14", 1],
    ["2026-03-15", 1],
    ["2026-03-16", 2],
    ["", 0],
  ])("%s gives %i days at 10:00 local", (date, days) => {
    expect(share_body({ date, password: "", removePassword: false }, at())).toEqual({ body: { expiresInDays: days } });
  });

  it("passwords: the remove mark wins, a typed one goes untrimmed", () => {
    const now = at();
    expect(share_body({ date: "", password: "new", removePassword: true }, now)).toEqual({ body: { expiresInDays: 0, removePassword: true } });
    expect(share_body({ date: "", password: " pw ", removePassword: false }, now)).toEqual({ body: { expiresInDays: 0, password: " pw " } });
  });
});

describe("past dates", () => {
  it("a date before today's UTC date is refused even when it is today's local date", () => {
    process.env.TZ = "America/Los_Angeles";
    const evening = local(2026, 3, 14, 20); // 04:00 UTC on the 15th
    expect(share_body({ date: "2026-03-14", password: "", removePassword: false }, evening)).toEqual({ error: PAST_EXPIRY_TEXT });
    expect(expires_in_days("2026-03-15", evening)).toBe(1);
  });

  it("today's UTC date is accepted with at least one day, even where the local day is over", () => {
    process.env.TZ = "Asia/Tokyo";
    const morning = local(2026, 3, 15, 5); // 20:00 UTC on the 14th
    expect(share_body({ date: "2026-03-14", password: "", removePassword: false }, morning)).toEqual({ body: { expiresInDays: 1 } });
  });
});

// What the service stores is now plus the days sent; the dialog shows that instant's local date
// when it opens again. Seeded, so a failure comes back the same.
describe("a saved expiry", () => {
  const DAY_MS = 86_400_000;
  let seed = 50;
  const random = (below: number) => {
    seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
    return seed % below;
  };

  it.each(["America/Los_Angeles", "Asia/Tokyo", "Europe/Berlin", "Australia/Adelaide"])(
    "ends on the day picked and stays there through saves without a change in %s",
    (zone) => {
      process.env.TZ = zone;
      for (let round = 0; round < 300; round += 1) {
        // An hour away from midnight, where a day that loses an hour may have no such time.
        let now = new Date(2026, random(12), 1 + random(28), 1 + random(22), random(60));
        const picked = local_date(new Date(now.getTime() + (2 + random(90)) * DAY_MS).toISOString());
        let date = picked;
        for (let save = 0; save < 3; save += 1) {
          const stored = new Date(now.getTime() + expires_in_days(date, now) * DAY_MS);
          date = local_date(stored.toISOString());
          expect(date, `${now.toString()} picked ${picked}, save ${save}`).toBe(picked);
          now = new Date(now.getTime() + random(40) * 60_000);
        }
      }
    },
  );
});

describe("link and invitations", () => {
  it("the public link is empty until a token is known", () => {
    expect(public_link(undefined)).toBe("");
    expect(public_link("abc")).toMatch(/^https?:\/\/[^/]+\/s\/abc$/);
  });

  it("addresses split at runs of commas and white space", () => {
    expect(invite_addresses("a@x.org, b@x.org c@x.org")).toEqual(["a@x.org", "b@x.org", "c@x.org"]);
    expect(invite_addresses(" ,, \n ")).toEqual([]);
  });
});
