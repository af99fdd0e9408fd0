// Photos page by page and Memories of this day, with the Memories settings applied.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { api, getObject } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

async function seed(token: string, files: { name: string; size: number; capturedAt?: string }[], folderId: string | null = null): Promise<string[]> {
  return ((await svc.control("POST", "/files", { token, folderId, files })) as { ids: string[] }).ids;
}

function yearsBack(years: number, hour = 12): string {
  const day = new Date();
  return new Date(Date.UTC(day.getUTCFullYear() - years, day.getUTCMonth(), day.getUTCDate(), hour)).toISOString();
}

describe("photos", () => {
  it("pages pictures and videos newest first by cursor, each page continuing after the last", async () => {
    const { token } = await svc.createAccount();
    const pictures = Array.from({ length: 55 }, (_, i) => ({
      name: `p${String(i).padStart(2, "0")}.jpg`,
      size: 3,
      capturedAt: new Date(Date.UTC(2020, 0, 1 + Math.floor(i / 2))).toISOString(),
    }));
    await seed(token, [...pictures, { name: "notes.txt", size: 1 }, { name: "clip.mp4", size: 2, capturedAt: "2010-05-05T00:00:00Z" }]);

    const first = await api(svc, token, "GET", "/storage/memories/photos");
    assert.equal(first.status, 200);
    assert.equal(first.json.items.length, 50);
    const { ts, id } = first.json.nextCursor;
    const second = (await api(svc, token, "GET", `/storage/memories/photos?cursorTs=${encodeURIComponent(ts)}&cursorId=${encodeURIComponent(id)}`)).json;
    assert.equal(second.nextCursor, null);
    const all = [...first.json.items, ...second.items];
    assert.equal(all.length, 56, "pictures and the video, not the text file");
    assert.equal(new Set(all.map((i: { id: string }) => i.id)).size, 56, "no item on two pages");
    const times = all.map((i: { capturedAt: string }) => i.capturedAt);
    assert.deepEqual(times, [...times].sort().reverse());
    assert.equal(all[55].name, "clip.mp4");
    assert.equal(all[55].mimeType, "video/mp4");

    const media = await getObject(all[0].url);
    assert.equal(media.status, 200, "the url is a signed object address");
    assert.ok(all[0].url.startsWith(svc.objectOrigin));
  });

  it("refuses a half or malformed cursor and answers 401 without a token", async () => {
    const { token } = await svc.createAccount();
    assert.equal((await api(svc, token, "GET", "/storage/memories/photos?cursorTs=2020-01-01T00:00:00.000Z")).status, 400);
    assert.equal((await api(svc, token, "GET", "/storage/memories/photos?cursorTs=soon&cursorId=x")).status, 400);
    assert.equal((await api(svc, null, "GET", "/storage/memories/photos")).status, 401);
    assert.deepEqual((await api(svc, token, "GET", "/storage/memories/photos")).json, { items: [], nextCursor: null });
  });
});

describe("memories", () => {
  it("groups this day's pictures of earlier years, newest year first, leaving out what the settings hide", async () => {
    const { token } = await svc.createAccount();
    const hidden = (await api(svc, token, "POST", "/storage/folders", { name: "Private" })).json;
    await seed(token, [
      { name: "one.png", size: 1, capturedAt: yearsBack(1) },
      { name: "three-a.png", size: 1, capturedAt: yearsBack(3) },
      { name: "three-b.png", size: 1, capturedAt: yearsBack(3, 13) },
      { name: "ten.png", size: 1, capturedAt: yearsBack(10) },
      { name: "today.png", size: 1, capturedAt: yearsBack(0) },
      { name: "other-day.png", size: 1, capturedAt: "2001-01-01T00:00:00Z" },
    ]);
    await seed(token, [{ name: "secret.png", size: 1, capturedAt: yearsBack(1) }], hidden.id);

    let groups = (await api(svc, token, "GET", "/storage/memories")).json;
    const names = (g: { files: { name: string }[] }) => g.files.map((f) => f.name).sort();
    assert.deepEqual(groups.map((g: { yearsAgo: number; count: number }) => [g.yearsAgo, g.count]), [[1, 2], [3, 2], [10, 1]]);
    assert.equal(new Set(groups.map((g: { key: string }) => g.key)).size, 3);
    assert.equal(typeof groups[0].subtitle, "string");

    const cut = yearsBack(5).slice(0, 10) + "T00:00:00.000Z";
    await api(svc, token, "PUT", "/storage/memories/settings", { hideBefore: cut, excludedFolderIds: [hidden.id] });
    groups = (await api(svc, token, "GET", "/storage/memories")).json;
    assert.deepEqual(groups.map(names), [["one.png"], ["three-a.png", "three-b.png"]]);
  });
});
