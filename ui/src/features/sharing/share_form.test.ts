import { afterEach, describe, expect, it } from "vitest";
import { local_date } from "../../lib/ui/dates";
import { earliest_expiry, expires_in_days, invite_addresses, PAST_EXPIRY_TEXT, public_link, share_body } from "./share_form";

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
    ["2026-03-14", { error: PAST_EXPIRY_TEXT }],
    ["2026-03-15", { body: { expiresInDays: 1 } }],
    ["2026-03-16", { body: { expiresInDays: 2 } }],
    ["", { body: { expiresInDays: 0 } }],
  ])("%s at 10:00 local on the 14th gives %j", (date, want) => {
    expect(share_body({ date, password: "", removePassword: false }, at())).toEqual(want);
  });

  it("passwords: the remove mark wins, a typed one goes untrimmed", () => {
    const now = at();
    expect(share_body({ date: "", password: "new", removePassword: true }, now)).toEqual({ body: { expiresInDays: 0, removePassword: true } });
    expect(share_body({ date: "", password: " pw ", removePassword: false }, now)).toEqual({ body: { expiresInDays: 0, password: " pw " } });
  });
});

// The day a link can end on is counted on the user's own calendar, whichever side of UTC it is.
// A day no whole count of days from now falls on (its clocks go forward while now is in the last
// hour before a midnight) is listed: the link ends on the day before rather than outlive it.
describe("the earliest expiry and the day a saved link ends on", () => {
  const DAY_MS = 86_400_000;
  const days_from = (date: string, count: number) => {
    const [y, m, d] = date.split("-").map(Number);
    return local_date(new Date(y!, m! - 1, d! + count, 12).toISOString());
  };

  it.each([
    ["Pacific/Auckland", "2026-03-15T18:23:00Z", "2026-03-16", "2026-03-17", []],
    ["Pacific/Kiritimati", "2026-03-15T10:30:00Z", "2026-03-16", "2026-03-17", []],
    ["America/Los_Angeles", "2026-03-15T00:30:00Z", "2026-03-14", "2026-03-15", []],
    ["Pacific/Pago_Pago", "2026-03-15T10:30:00Z", "2026-03-14", "2026-03-15", []],
    ["Europe/Berlin", "2026-03-14T22:59:30Z", "2026-03-14", "2026-03-15", ["2026-03-29", "2027-03-28"]],
    ["Europe/Berlin", "2026-03-27T22:30:00Z", "2026-03-27", "2026-03-28", ["2026-03-29", "2027-03-28"]],
    // Tomorrow is an hour short and one day from now falls after it.
    ["Europe/Berlin", "2026-03-28T22:30:00Z", "2026-03-28", "2026-03-30", ["2027-03-28"]],
    // Today is an hour long and one day from now is still today.
    ["Europe/Berlin", "2026-10-24T22:30:00Z", "2026-10-25", "2026-10-25", ["2027-03-28"]],
  ])("in %s at %s (local %s) the earliest is %s", (zone, at, today, earliest, stepped_over) => {
    process.env.TZ = zone;
    const now = new Date(at);
    expect(local_date(at)).toBe(today);
    expect(earliest_expiry(now)).toBe(earliest);
    const body = (date: string) => share_body({ date, password: "", removePassword: false }, now);
    for (const before of [days_from(today, -1), today, days_from(earliest, -1)].filter((day) => day < earliest)) {
      expect(body(before), before).toEqual({ error: PAST_EXPIRY_TEXT });
    }
    // Over a year, so both clock changes of the zone are crossed.
    const ends_on = [];
    for (let count = 0; count < 400; count += 1) {
      const picked = days_from(earliest, count);
      const sent = body(picked);
      if (!("body" in sent)) throw new Error(`${picked} refused`);
      ends_on.push([picked, local_date(new Date(now.getTime() + sent.body.expiresInDays * DAY_MS).toISOString())]);
    }
    const missed = ends_on.filter(([picked, ends]) => ends !== picked);
    expect(missed.map(([picked]) => picked)).toEqual(stepped_over);
    for (const [picked, ends] of missed) expect(ends).toBe(days_from(picked!, -1));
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
