// The file views' reads, the Trash, and desktop sign-in, as the interface calls them.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestService } from "../src/testing.ts";
import { api, uploadSmall } from "./helpers.ts";

let svc: TestService;
before(async () => {
  svc = await startTestService();
});
after(async () => {
  await svc.stop();
});

const names = (list: { name: string }[]) => list.map((i) => i.name).sort();

describe("file views", () => {
  it("usage, search, recent and starred follow the drive", async () => {
    const { token } = await svc.createAccount({ quota: 10_000 });
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Tax Papers" })).json;
    const a = await uploadSmall(svc, token, "tax-2024.pdf", Buffer.alloc(300), folder.id);
    await uploadSmall(svc, token, "holiday.jpg", Buffer.alloc(200));

    assert.deepEqual((await api(svc, token, "GET", "/storage/usage")).json, { used: 500, limit: 10_000 });
    const found = (await api(svc, token, "GET", `/storage/search?q=${encodeURIComponent("TAX")}`)).json;
    assert.deepEqual([names(found.folders), names(found.files)], [["Tax Papers"], ["tax-2024.pdf"]]);
    assert.deepEqual(names((await api(svc, token, "GET", "/storage/recent")).json.files), ["holiday.jpg", "tax-2024.pdf"]);

    assert.deepEqual((await api(svc, token, "GET", "/storage/starred")).json, { files: [] });
    const starred = await api(svc, token, "PATCH", `/storage/files/${a.id}/star`, { starred: true });
    assert.equal(starred.json.starred, true);
    assert.deepEqual(names((await api(svc, token, "GET", "/storage/starred")).json.files), ["tax-2024.pdf"]);
    assert.equal((await api(svc, token, "PATCH", `/storage/files/${a.id}/star`, { starred: "yes" })).status, 400);
    assert.equal((await api(svc, null, "GET", "/storage/usage")).status, 401);
  });

  it("other accounts' files are neither found nor starrable", async () => {
    const owner = await svc.createAccount();
    const other = await svc.createAccount();
    const file = await uploadSmall(svc, owner.token, "private.txt", Buffer.alloc(1));
    assert.deepEqual((await api(svc, other.token, "GET", "/storage/search?q=private")).json.files, []);
    assert.equal((await api(svc, other.token, "PATCH", `/storage/files/${file.id}/star`, { starred: true })).status, 404);
  });
});

describe("trash", () => {
  it("deleted items wait in the Trash, still counting toward storage, until restored, deleted for good, or emptied", async () => {
    const { token } = await svc.createAccount();
    const used = async () => (await api(svc, token, "GET", "/storage/usage")).json.used;
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "Old" })).json;
    const inner = await uploadSmall(svc, token, "inner.txt", Buffer.alloc(5), folder.id);
    const loose = await uploadSmall(svc, token, "loose.txt", Buffer.alloc(5));
    assert.equal((await api(svc, token, "DELETE", `/storage/folders/${folder.id}`)).status, 200);
    assert.equal((await api(svc, token, "DELETE", `/storage/files/${loose.id}`)).status, 200);

    let trash = (await api(svc, token, "GET", "/storage/trash")).json;
    assert.deepEqual([names(trash.folders), names(trash.files)], [["Old"], ["loose.txt"]]);
    assert.equal(await used(), 10);

    assert.equal((await api(svc, token, "POST", `/storage/folders/${folder.id}/restore`)).status, 200);
    const back = (await api(svc, token, "GET", `/storage/browse?folderId=${folder.id}`)).json;
    assert.deepEqual(names(back.files), ["inner.txt"]);
    assert.equal((await api(svc, token, "POST", `/storage/files/${inner.id}/restore`)).status, 404);

    assert.equal((await api(svc, token, "DELETE", `/storage/files/${loose.id}/permanent`)).status, 200);
    assert.equal(await used(), 5);
    trash = (await api(svc, token, "GET", "/storage/trash")).json;
    assert.deepEqual([trash.folders, trash.files], [[], []]);
    assert.equal((await api(svc, token, "POST", `/storage/files/${loose.id}/restore`)).status, 404);

    assert.equal((await api(svc, token, "DELETE", `/storage/files/${inner.id}`)).status, 200);
    assert.equal(await used(), 5);
    assert.equal((await api(svc, token, "POST", "/storage/trash/empty")).status, 200);
    assert.equal(await used(), 0);
    assert.deepEqual((await api(svc, token, "GET", "/storage/trash")).json.files, []);
  });

  it("a file restored while its folder is in the Trash comes back at the top level", async () => {
    const { token } = await svc.createAccount();
    const folder = (await api(svc, token, "POST", "/storage/folders", { name: "F" })).json;
    const file = await uploadSmall(svc, token, "a.txt", Buffer.alloc(1), folder.id);
    await api(svc, token, "DELETE", `/storage/folders/${folder.id}`);
    assert.equal((await api(svc, token, "POST", `/storage/files/${file.id}/restore`)).status, 200);
    assert.deepEqual(names((await api(svc, token, "GET", "/storage/browse")).json.files), ["a.txt"]);
    assert.deepEqual(names((await api(svc, token, "GET", "/storage/trash")).json.folders), ["F"]);
  });
});

describe("desktop sign-in", () => {
  it("login issues a token for /auth/me; refresh replaces it", async () => {
    const account = await svc.createAccount({ email: "ann@example.test", password: "s3cret!" });
    const refused = await api(svc, null, "POST", "/auth/desktop/login", { email: "ann@example.test", password: "nope" });
    assert.equal(refused.status, 401);
    assert.equal(refused.json.message, "Invalid email or password");

    const login = await api(svc, null, "POST", "/auth/desktop/login", { email: "ann@example.test", password: "s3cret!" });
    assert.equal(login.status, 201, login.text);
    assert.deepEqual(login.json.user, { id: account.id, email: "ann@example.test" });
    assert.deepEqual((await api(svc, login.json.token, "GET", "/auth/me")).json, { id: account.id, email: "ann@example.test" });

    const renewed = await api(svc, login.json.token, "POST", "/auth/desktop/refresh");
    assert.equal(renewed.status, 201);
    assert.equal((await api(svc, renewed.json.token, "GET", "/auth/me")).status, 200);
    assert.equal((await api(svc, login.json.token, "GET", "/auth/me")).status, 401);
  });

  it("a two-step account is asked for its second step", async () => {
    await svc.createAccount({ email: "two@example.test", password: "pw", twoStep: true });
    const login = await api(svc, null, "POST", "/auth/desktop/login", { email: "two@example.test", password: "pw" });
    assert.equal(login.json.mfaRequired, true);
    assert.equal(typeof login.json.mfaToken, "string");
    assert.equal(login.json.token, undefined);
  });
});
