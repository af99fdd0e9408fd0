import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { install_fake_host, type FakeHost } from "../../lib/host/fake_host";
import { HostTokenStore, set_token_store } from "../../lib/rest/token_store";
import { restore_item } from "./restored";

let host: FakeHost;
let replies: Record<string, unknown>;
beforeEach(() => {
  host = install_fake_host();
  set_token_store(new HostTokenStore("tok"));
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const key = Object.keys(replies).find((part) => url.includes(part));
      return key === undefined ? new Response("", { status: 500 }) : new Response(JSON.stringify(replies[key]), { status: 200 });
    }),
  );
});
afterEach(() => {
  vi.unstubAllGlobals();
  host.uninstall();
});

// The item may not go back where the Trash showed it (its folder may be gone): the notice says
// where the service put it.
it.each([
  ["a file back into its folder", "file", { "/restore": { id: "f", folderId: "d1" }, "browse?folderId=d1": { folder: { id: "d1", name: "Taxes" }, folders: [], files: [] } }, "Restored “a.txt” to “Taxes”."],
  ["a folder back at the top", "folder", { "/restore": { id: "f", parentId: null } }, "Restored “a.txt” to My files."],
  ["an item whose folder cannot be read", "file", { "/restore": { id: "f", folderId: "d1" } }, "Restored “a.txt”."],
  ["a reply that does not say", "file", { "/restore": {} }, "Restored “a.txt”."],
] as const)("%s", async (_case, kind, given, notice) => {
  replies = given;
  expect(await restore_item(kind, { id: "f", name: "a.txt" })).toBe(notice);
});
