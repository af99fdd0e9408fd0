// Links, members, file requests and signature requests, as a real service keeps them.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { api, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.control("POST", "/clock", { offsetMs: 0 });
  await svc.stop();
});

const webHost = () => svc.apiBase.replace(/\/api$/, "");
const DAY = 86_400_000;

async function publicPage(path: string, form?: Record<string, string>): Promise<{ status: number; text: string }> {
  const init: RequestInit = form ? { method: "POST", body: new URLSearchParams(form) } : {};
  const res = await fetch(`${webHost()}${path}`, init);
  return { status: res.status, text: await res.text() };
}

async function bareFetch(token: string, method: string, path: string): Promise<number> {
  return (await fetch(`${svc.apiBase}${path}`, { method, headers: { Authorization: `Bearer ${token}` } })).status;
}

describe("share links", () => {
  it("a link resolves on the web host, asks its password, follows changes and stops when removed", async () => {
    const { token } = await svc.createAccount();
    const file = await uploadSmall(svc, token, "plan.txt", Buffer.from("hello"));
    assert.equal(await bareFetch(token, "POST", `/storage/files/${file.id}/share`), 404, "no link yet: a bare POST only reads");

    const made = await api(svc, token, "POST", `/storage/files/${file.id}/share`, { expiresInDays: 2, password: " pw " });
    assert.equal(made.status, 201);
    assert.equal(made.json.hasPassword, true);
    const days = (Date.parse(made.json.expiresAt) - Date.now()) / DAY;
    assert.ok(days > 1.99 && days <= 2, `expires in ${days} days`);
    const read = await api(svc, token, "POST", `/storage/files/${file.id}/share`);
    assert.deepEqual(read.json, made.json);
    assert.equal((await api(svc, token, "GET", "/storage/shared")).json.files[0].shared, true);

    const path = `/s/${made.json.token}`;
    assert.equal((await publicPage(path)).status, 401);
    assert.equal((await publicPage(path, { password: "pw" })).status, 401, "the password is taken as typed");
    const opened = await publicPage(path, { password: " pw " });
    assert.equal(opened.status, 200);
    assert.match(opened.text, /Download plan\.txt/);

    const open = await api(svc, token, "POST", `/storage/files/${file.id}/share`, { expiresInDays: 0, removePassword: true });
    assert.deepEqual([open.json.token, open.json.expiresAt, open.json.hasPassword], [made.json.token, null, false]);
    assert.equal((await publicPage(path)).status, 200);

    assert.equal((await api(svc, token, "DELETE", `/storage/files/${file.id}/share`)).status, 200);
    assert.equal((await publicPage(path)).status, 404);
    assert.deepEqual((await api(svc, token, "GET", "/storage/shared")).json.files, []);
  });

  it("refuses malformed changes and other accounts' items", async () => {
    const owner = await svc.createAccount();
    const other = await svc.createAccount();
    const folder = (await api(svc, owner.token, "POST", "/storage/folders", { name: "F" })).json;
    const share = `/storage/folders/${folder.id}/share`;
    for (const body of [{}, { expiresInDays: -1 }, { expiresInDays: 1, password: "" }, { expiresInDays: 1, removePassword: false },
      { expiresInDays: 1, password: "x", removePassword: true }, { expiresInDays: 1, extra: 1 }]) {
      assert.equal((await api(svc, owner.token, "POST", share, body)).status, 400, JSON.stringify(body));
    }
    assert.equal((await api(svc, other.token, "POST", share, { expiresInDays: 0 })).status, 404);
    assert.equal((await api(svc, owner.token, "DELETE", share)).status, 404);
  });

  it("an expired link no longer opens", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Pics" })).json;
    await uploadSmall(svc, token, "a.jpg", Buffer.from("x"), folder.id);
    const link = (await api(svc, token, "POST", `/storage/folders/${folder.id}/share`, { expiresInDays: 1 })).json;
    const opened = await publicPage(`/s/${link.token}`);
    assert.match(opened.text, /Download a\.jpg/);
    await svc.control("POST", "/clock", { offsetMs: DAY + 60_000 });
    try {
      assert.equal((await publicPage(`/s/${link.token}`)).status, 410);
    } finally {
      await svc.control("POST", "/clock", { offsetMs: 0 });
    }
  });
});

describe("members", () => {
  it("an invited account sees the folder in its Shared with me until it is removed", async () => {
    const owner = await svc.createAccount();
    const friend = await svc.createAccount();
    const folder = (await api(svc, owner.token, "POST", "/storage/folders", { name: "Team" })).json;
    const members = `/storage/folders/${folder.id}/members`;
    assert.equal((await api(svc, owner.token, "POST", members, { email: friend.email })).status, 201);
    const incoming = (await api(svc, friend.token, "GET", "/storage/shared-with-me")).json;
    assert.deepEqual(incoming.map((s: any) => [s.folderId, s.name, s.ownerName, s.role]), [[folder.id, "Team", owner.email, "VIEWER"]]);

    const listed = (await api(svc, owner.token, "GET", members)).json;
    assert.deepEqual(listed.map((m: any) => [m.email, m.role, m.pending]), [[owner.email, "OWNER", false], [friend.email, "VIEWER", false]]);
    assert.equal((await api(svc, owner.token, "POST", members, { email: friend.email, role: "EDITOR" })).status, 409);
    assert.equal((await api(svc, owner.token, "PATCH", `${members}/${friend.id}`, { role: "EDITOR" })).status, 200);
    assert.equal((await api(svc, friend.token, "GET", "/storage/shared-with-me")).json[0].role, "EDITOR");
    const inner = (await api(svc, owner.token, "POST", "/storage/folders", { name: "Drafts", parentId: folder.id })).json;
    await uploadSmall(svc, owner.token, "draft.txt", Buffer.from("d"), inner.id);
    const opened = (await api(svc, friend.token, "GET", `/storage/browse?folderId=${folder.id}`)).json;
    assert.deepEqual(opened.folders.map((f: any) => f.name), ["Drafts"]);
    assert.deepEqual((await api(svc, friend.token, "GET", `/storage/browse?folderId=${inner.id}`)).json.files.map((f: any) => f.name), ["draft.txt"]);
    assert.equal((await api(svc, owner.token, "PATCH", `${members}/${friend.id}`, { role: "OWNER" })).status, 400);

    assert.equal((await api(svc, owner.token, "DELETE", `${members}/${friend.id}`)).status, 200);
    assert.deepEqual((await api(svc, friend.token, "GET", "/storage/shared-with-me")).json, []);
    assert.equal((await api(svc, friend.token, "GET", `/storage/browse?folderId=${folder.id}`)).status, 404);
    assert.equal((await api(svc, owner.token, "DELETE", `${members}/${friend.id}`)).status, 404);
  });

  it("an address without an account waits as an invitation, resent or cancelled, and joins once the account exists", async () => {
    const owner = await svc.createAccount();
    const folder = (await api(svc, owner.token, "POST", "/storage/folders", { name: "Later" })).json;
    const members = `/storage/folders/${folder.id}/members`;
    for (const email of ["not-an-address", "a b@c.d", owner.email]) {
      assert.equal((await api(svc, owner.token, "POST", members, { email })).status, 400, email);
    }
    const email = `new-${Date.now()}@example.test`;
    const invite = (await api(svc, owner.token, "POST", members, { email })).json;
    assert.deepEqual([invite.pending, invite.accountId], [true, undefined]);
    const again = (await api(svc, owner.token, "POST", members, { email, role: "EDITOR" })).json;
    assert.deepEqual([again.id, again.role], [invite.id, "EDITOR"]);

    const joined = await svc.createAccount({ email });
    const listed = (await api(svc, owner.token, "GET", members)).json;
    assert.deepEqual(listed.slice(1).map((m: any) => [m.accountId, m.pending]), [[joined.id, false]]);
    assert.equal((await api(svc, joined.token, "GET", "/storage/shared-with-me")).json.length, 1);

    const second = (await api(svc, owner.token, "POST", members, { email: `other-${Date.now()}@example.test` })).json;
    assert.equal((await api(svc, owner.token, "DELETE", `/storage/folders/${folder.id}/invites/${second.id}`)).status, 200);
    assert.equal((await api(svc, owner.token, "GET", members)).json.length, 2);
  });
});

async function uploadThroughPage(url: string, names: string[]): Promise<{ status: number; text: string }> {
  const form = new FormData();
  for (const name of names) form.append("files", new Blob([`content of ${name}`], { type: "text/plain" }), name);
  const res = await fetch(url, { method: "POST", body: form });
  return { status: res.status, text: await res.text() };
}

// A multipart upload whose request goes out with the first half of its body; the rest waits for finish().
function heldUpload(url: string, name: string): { started: Promise<void>; finish: () => void; status: Promise<number> } {
  const boundary = `----race${name.length}`;
  const body = Buffer.from(
    `--${boundary}\r\nContent-Disposition: form-data; name="files"; filename="${name}"\r\nContent-Type: text/plain\r\n\r\n` +
      `content of ${name}\r\n--${boundary}--\r\n`,
  );
  const half = body.length >> 1;
  const req = http.request(url, {
    method: "POST",
    headers: { "Content-Type": `multipart/form-data; boundary=${boundary}`, "Content-Length": body.length },
  });
  const status = new Promise<number>((resolve, reject) => {
    req.on("response", (res) => {
      res.resume();
      resolve(res.statusCode ?? 0);
    });
    req.on("error", reject);
  });
  const started = new Promise<void>((resolve) => req.write(body.subarray(0, half), () => setTimeout(resolve, 100)));
  return { started, finish: () => req.end(body.subarray(half)), status };
}

describe("file requests", () => {
  it("anyone uploads through the page into the folder until the request is full or revoked", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Inbox" })).json;
    const made = await api(svc, token, "POST", "/file-requests", { folderId: folder.id, title: "  Receipts ", maxFiles: 3 });
    assert.equal(made.status, 201);
    assert.deepEqual([made.json.title, made.json.folderName, made.json.accepting, made.json.uploadCount], ["Receipts", "Inbox", true, 0]);
    assert.ok(made.json.url.startsWith(`${webHost()}/r/`));

    const form = await fetch(made.json.url);
    assert.equal(form.status, 200);
    assert.match(await form.text(), /type="file"/);
    assert.equal((await uploadThroughPage(made.json.url, ["a.txt", "b.txt"])).status, 200);
    const inbox = (await api(svc, token, "GET", `/storage/browse?folderId=${folder.id}`)).json;
    assert.deepEqual(inbox.files.map((f: any) => [f.name, f.size]), [["a.txt", 16], ["b.txt", 16]]);
    assert.equal((await uploadThroughPage(made.json.url, ["c.txt", "d.txt"])).status, 400, "one more file only");

    const listed = (await api(svc, token, "GET", "/file-requests")).json;
    assert.deepEqual(listed.map((r: any) => [r.id, r.uploadCount, r.accepting]), [[made.json.id, 2, true]]);
    assert.equal((await api(svc, token, "DELETE", `/file-requests/${made.json.id}`)).status, 200);
    assert.equal((await uploadThroughPage(made.json.url, ["c.txt"])).status, 410);
    assert.equal((await fetch(made.json.url)).status, 410);
    assert.deepEqual((await api(svc, token, "GET", "/file-requests")).json, []);
    assert.equal((await api(svc, token, "DELETE", `/file-requests/${made.json.id}`)).status, 404);
  });

  it("two uploads that race for the last place store one file", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Race" })).json;
    const made = (await api(svc, token, "POST", "/file-requests", { folderId: folder.id, maxFiles: 1 })).json;
    // Both requests are under way, bodies half sent, before either is finished.
    const uploads = ["first.txt", "second.txt"].map((name) => heldUpload(made.url, name));
    await Promise.all(uploads.map((u) => u.started));
    for (const upload of uploads) upload.finish();
    const statuses = (await Promise.all(uploads.map((u) => u.status))).sort();
    assert.deepEqual(statuses, [200, 410]);
    const box = (await api(svc, token, "GET", `/storage/browse?folderId=${folder.id}`)).json;
    assert.equal(box.files.length, 1);
    assert.equal((await api(svc, token, "GET", "/file-requests")).json[0].uploadCount, 1);
  });

  it("checks the body and closes at the expiry", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Box" })).json;
    for (const body of [{}, { folderId: folder.id, maxFiles: 0 }, { folderId: folder.id, maxFiles: 2.5 },
      { folderId: folder.id, expiresAt: "soon" }, { folderId: folder.id, expiresAt: "2000-01-01T00:00:00.000Z" }]) {
      assert.equal((await api(svc, token, "POST", "/file-requests", body)).status, 400, JSON.stringify(body));
    }
    const expiresAt = new Date(Date.now() + DAY).toISOString();
    const made = (await api(svc, token, "POST", "/file-requests", { folderId: folder.id, expiresAt })).json;
    assert.deepEqual([made.title, made.expiresAt], [undefined, expiresAt]);
    await svc.control("POST", "/clock", { offsetMs: DAY + 1000 });
    try {
      assert.equal((await api(svc, token, "GET", "/file-requests")).json[0].accepting, false);
      assert.equal((await uploadThroughPage(made.url, ["late.txt"])).status, 410);
    } finally {
      await svc.control("POST", "/clock", { offsetMs: 0 });
    }
  });
});

async function draft(token: string, signers: string[]): Promise<string> {
  const pdf = await uploadSmall(svc, token, "lease.pdf", Buffer.from("%PDF-1.4"));
  const id = (await api(svc, token, "POST", "/signatures", { title: "Lease", fileId: pdf.id, ordered: true, requireOtp: false })).json.id;
  const recipients = signers.map((email, i) => ({ email, order: i + 1 }));
  const fields = signers.map((_, i) => ({ recipientIndex: i, type: "SIGNATURE", page: 0, x: 0.55, y: 0.82 - 0.11 * i, w: 0.36, h: 0.07, required: true }));
  const laid = await api(svc, token, "PUT", `/signatures/${id}/layout`, { recipients, fields });
  assert.equal(laid.status, 200, laid.text);
  return id;
}

describe("signature requests", () => {
  it("moves from draft through sent to completed, with the signed copy at the end", async () => {
    const { token } = await svc.createAccount();
    const entitlement = await api(svc, token, "GET", "/signatures/entitlement");
    assert.deepEqual(entitlement.json, { isPro: false, freeRemaining: 3, freeAllowance: 3, balance: 0, envelopeCost: 1 });
    const id = await draft(token, ["a@x.org", "b@x.org"]);
    assert.equal((await api(svc, token, "POST", `/signatures/${id}/remind`)).status, 409);
    assert.equal((await api(svc, token, "GET", `/signatures/${id}/signed`)).status, 409);
    assert.equal((await bareFetch(token, "POST", `/signatures/${id}/send`)), 200);
    assert.equal((await api(svc, token, "GET", "/signatures/entitlement")).json.freeRemaining, 2);
    assert.equal((await api(svc, token, "PUT", `/signatures/${id}/layout`, { recipients: [], fields: [] })).status, 409);
    assert.deepEqual((await api(svc, token, "POST", `/signatures/${id}/remind`)).json, { reminded: 2 });

    const sign = (email: string, action: string) => svc.control("POST", `/signatures/${id}/signer`, { email, action });
    await sign("a@x.org", "view");
    await assert.rejects(sign("b@x.org", "sign"), /409/, "in order: b waits for a");
    await sign("a@x.org", "sign");
    let one = (await api(svc, token, "GET", `/signatures/${id}`)).json;
    assert.deepEqual([one.status, one.signed, one.signers, one.recipients.map((r: any) => r.status)], ["SENT", 1, 2, ["SIGNED", "PENDING"]]);
    await sign("b@x.org", "sign");
    one = (await api(svc, token, "GET", `/signatures/${id}`)).json;
    assert.equal(one.status, "COMPLETED");
    assert.ok(one.completedAt);
    const copy = (await api(svc, token, "GET", `/signatures/${id}/signed`)).json;
    assert.equal(await (await fetch(copy.url)).text(), "%PDF-1.4");
    assert.equal((await api(svc, token, "POST", `/signatures/${id}/cancel`)).status, 409);
    assert.deepEqual((await api(svc, token, "GET", "/signatures")).json.map((r: any) => [r.id, r.status]), [[id, "COMPLETED"]]);
  });

  it("cancels drafts and sent requests, and refuses what cannot be signed or paid", async () => {
    const { token } = await svc.createAccount();
    const drafted = await draft(token, ["a@x.org"]);
    assert.equal((await api(svc, token, "POST", `/signatures/${drafted}/cancel`)).json.status, "CANCELLED");
    assert.equal((await api(svc, token, "POST", `/signatures/${drafted}/send`)).status, 409);

    const text = await uploadSmall(svc, token, "notes.txt", Buffer.from("x"));
    assert.equal((await api(svc, token, "POST", "/signatures", { title: "N", fileId: text.id, ordered: false, requireOtp: false })).status, 400);
    const bare = (await api(svc, token, "POST", "/signatures", { title: "T", fileId: (await uploadSmall(svc, token, "x.PDF", Buffer.from("%PDF"))).id, ordered: false, requireOtp: false })).json;
    assert.equal((await api(svc, token, "POST", `/signatures/${bare.id}/send`)).status, 400, "no signers yet");
    const badLayouts = [
      { recipients: [{ email: "a@b", order: 1 }], fields: [] },
      { recipients: [{ email: "a@x.org", order: 2 }], fields: [] },
      { recipients: [{ email: "a@x.org", order: 1 }], fields: [{ recipientIndex: 1, type: "SIGNATURE", page: 0, x: 0.5, y: 0.5, w: 0.1, h: 0.1, required: true }] },
      { recipients: Array.from({ length: 11 }, (_, i) => ({ email: `s${i}@x.org`, order: i + 1 })), fields: [] },
    ];
    for (const body of badLayouts) assert.equal((await api(svc, token, "PUT", `/signatures/${bare.id}/layout`, body)).status, 400);

    await svc.control("POST", "/entitlement", { token, freeUsed: 3, balance: 2, envelopeCost: 3 });
    const unpaid = await draft(token, ["a@x.org"]);
    assert.equal((await api(svc, token, "POST", `/signatures/${unpaid}/send`)).status, 402);
    await svc.control("POST", "/entitlement", { token, balance: 3 });
    assert.equal((await api(svc, token, "POST", `/signatures/${unpaid}/send`)).status, 200);
    assert.equal((await api(svc, token, "GET", "/signatures/entitlement")).json.balance, 0);
    assert.equal((await api(svc, token, "POST", `/signatures/${unpaid}/cancel`)).json.status, "CANCELLED");
    assert.equal((await api(svc, (await svc.createAccount()).token, "GET", `/signatures/${unpaid}`)).status, 404);
  });

  it("an empty reply under the fault rule still does the work", async () => {
    const { token } = await svc.createAccount();
    const id = await draft(token, ["a@x.org"]);
    await svc.addFault({ token, path: `/api/signatures/${id}/send`, method: "POST", emptyBody: true });
    const res = await fetch(`${svc.apiBase}/signatures/${id}/send`, { method: "POST", headers: { Authorization: `Bearer ${token}` } });
    assert.deepEqual([res.status, await res.text()], [200, ""]);
    assert.equal((await api(svc, token, "GET", `/signatures/${id}`)).json.status, "SENT");
  });
});
