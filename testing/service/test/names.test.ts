// Every route that takes a file or folder name refuses the names the service refuses, with the
// same 400 and text, and accepts the awkward names a client must still handle.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startTestService, type TestAccount, type TestService } from "../src/testing.ts";
import { api, uploadSmall, type ApiReply } from "./helpers.ts";

let svc: TestService;
let account: TestAccount;
before(async () => {
  svc = await startTestService();
  account = await svc.createAccount();
});
after(async () => {
  await svc.stop();
});

type NamedCall = (name: string) => Promise<ApiReply>;

const call = (method: string, path: string, body: (name: string) => object): NamedCall =>
  (name) => api(svc, account.token, method, path, body(name));

const newFile = (size: number) => (name: string) => ({ folderId: null, mimeType: "text/plain", name, size });

/** Every route taking a name, with an upload, a file and a folder to name. */
async function namedRoutes(): Promise<Record<string, NamedCall>> {
  const { token } = account;
  const granted = (await api(svc, token, "POST", "/storage/upload-url", newFile(1)("granted.txt"))).json;
  const multipart = (await api(svc, token, "POST", "/storage/multipart/create", newFile(1)("parts.txt"))).json;
  const file = await uploadSmall(svc, token, "file.txt", Buffer.from("x"));
  const folder = (await api(svc, token, "POST", "/storage/folders", { name: "folder" })).json;
  return {
    "upload-url": call("POST", "/storage/upload-url", newFile(1)),
    confirm: call("POST", "/storage/confirm", (name) => ({ folderId: null, key: granted.key, name })),
    "multipart create": call("POST", "/storage/multipart/create", newFile(1)),
    "multipart complete": call("POST", "/storage/multipart/complete", (name) => ({
      folderId: null, key: multipart.key, name, uploadId: multipart.uploadId,
    })),
    "create folder": call("POST", "/storage/folders", (name) => ({ name, parentId: null })),
    "rename file": call("PATCH", `/storage/files/${file.id}/rename`, (name) => ({ name })),
    "rename folder": call("PATCH", `/storage/folders/${folder.id}/rename`, (name) => ({ name })),
  };
}

describe("names", () => {
  it("are refused on every route when empty, a dot name, with control characters, a slash, too long or broken UTF-16", async () => {
    const refused: [string, string, RegExp][] = [
      ["empty", "", /should not be empty/],
      ["dot", ".", /must not be \. or \.\./],
      ["dot dot", "..", /must not be \. or \.\./],
      ["NUL", "a\u0000b", /control characters/],
      ["tab", "a\tb", /control characters/],
      ["U+001F", "a\u001fb", /control characters/],
      ["DEL", "a\u007fb", /control characters/],
      ["slash", "a/b", /must not contain \//],
      ["256 ASCII bytes", "x".repeat(256), /at most 255 bytes/],
      ["256 UTF-8 bytes in 128 characters", "é".repeat(128), /at most 255 bytes/],
      ["lone high surrogate", "a\ud800", /lone surrogate/],
      ["lone low surrogate", "\udc00b", /lone surrogate/],
    ];
    for (const [route, send] of Object.entries(await namedRoutes())) {
      for (const [what, name, text] of refused) {
        const reply = await send(name);
        assert.equal(reply.status, 400, `${route}: ${what}`);
        assert.match(reply.json.message, text, `${route}: ${what}`);
      }
    }
  });

  it("keep a backslash, 255 UTF-8 bytes, dots and characters outside the BMP", async () => {
    const accepted = ["back\\slash.txt", "x".repeat(255), `${"é".repeat(127)}x`, "...", "😀 .txt"];
    const routes = await namedRoutes();
    for (const name of accepted) {
      assert.equal((await routes["create folder"]!(name)).status, 201, name);
      assert.equal((await routes["rename file"]!(name)).status, 200, name);
      assert.equal((await routes["multipart create"]!(name)).status, 201, name);
      const stored = await uploadSmall(svc, account.token, name, Buffer.from("y"));
      assert.equal(stored.name, name);
    }
  });
});
