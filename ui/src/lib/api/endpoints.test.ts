import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE } from "../config";
import { HostTokenStore, set_token_store } from "../rest/token_store";
import { install_fake_host, type FakeHost } from "../host/fake_host";
import { CALL_DEADLINE_MS, IDLE_LIMIT_MS } from "../rest/request_pace";
import { SLOW_ACTION_TEXT, on_slow_action_settled } from "../rest/slow_action";
import { OfflineError } from "../rest/offline";
import * as account from "./account";
import * as changes from "./changes";
import * as cleanup from "./cleanup";
import * as email_in from "./email_in";
import * as file_requests from "./file_requests";
import * as files from "./files";
import * as memories from "./memories";
import * as sharing from "./sharing";
import * as signatures from "./signatures";
import * as trash from "./trash";
import * as versions from "./versions";

let host: FakeHost;
let fetch_mock: ReturnType<typeof vi.fn>;

beforeEach(() => {
  host = install_fake_host();
  set_token_store(new HostTokenStore("tok"));
  fetch_mock = vi.fn();
  vi.stubGlobal("fetch", fetch_mock);
});
afterEach(() => {
  vi.unstubAllGlobals();
  host.uninstall();
});

function reply(status: number, body: string): void {
  fetch_mock.mockImplementation(async () => new Response(status === 204 ? null : body, { status }));
}

interface Sent {
  url: string;
  method: string;
  contentType: string | null;
  authorization: string | null;
  body: unknown;
}

function sent(index = 0): Sent {
  const [url, init] = fetch_mock.mock.calls[index] as [string, RequestInit];
  const headers = new Headers(init.headers);
  return {
    url: (url as string).slice(API_BASE.length),
    method: init.method ?? "GET",
    contentType: headers.get("Content-Type"),
    authorization: headers.get("Authorization"),
    body: init.body === undefined ? undefined : JSON.parse(init.body as string),
  };
}

// Reader kinds: R reads the server's message, F and K show the fixed text; the "unread" ones
// take an empty success body as success.
type Kind = "R" | "F" | "K" | "R-unread" | "F-unread";
type Row = [string, () => Promise<unknown>, string, string, unknown, Kind, string];

const ROWS: Row[] = [
  ["usage", () => files.get_usage(), "GET", "/storage/usage", undefined, "R", "Could not load usage."],
  ["browse top", () => files.browse(), "GET", "/storage/browse", undefined, "R", "Could not browse."],
  ["browse folder", () => files.browse("d1"), "GET", "/storage/browse?folderId=d1", undefined, "R", "Could not browse."],
  ["search", () => files.search("a b&c"), "GET", "/storage/search?q=a%20b%26c", undefined, "R", "Search failed."],
  ["search empty", () => files.search(""), "GET", "/storage/search?q=", undefined, "R", "Search failed."],
  ["recent", () => files.list_recent(), "GET", "/storage/recent", undefined, "R", "Could not load recent."],
  ["starred", () => files.list_starred(), "GET", "/storage/starred", undefined, "R", "Could not load starred."],
  ["shared", () => files.list_shared(), "GET", "/storage/shared", undefined, "R", "Could not load shared."],
  ["shared folders", () => files.list_shared_folders(), "GET", "/storage/shared-folders", undefined, "R", "Could not load shared folders."],
  ["shared with me", () => files.list_shared_with_me(), "GET", "/storage/shared-with-me", undefined, "R", "Could not load shared folders."],
  ["new folder top", () => files.create_folder("N"), "POST", "/storage/folders", { name: "N" }, "R-unread", "Could not create folder."],
  ["new folder in", () => files.create_folder("N", "p"), "POST", "/storage/folders", { name: "N", parentId: "p" }, "R-unread", "Could not create folder."],
  ["rename file", () => files.rename_file("f", "x"), "PATCH", "/storage/files/f/rename", { name: "x" }, "R-unread", "Could not rename."],
  ["rename folder", () => files.rename_folder("d", "x"), "PATCH", "/storage/folders/d/rename", { name: "x" }, "R-unread", "Could not rename folder."],
  ["move file top", () => files.move_file("f", null), "PATCH", "/storage/files/f/move", { folderId: null }, "R-unread", "Could not move."],
  ["move folder", () => files.move_folder("d", "p"), "PATCH", "/storage/folders/d/move", { parentId: "p" }, "R-unread", "Could not move folder."],
  ["move folder top", () => files.move_folder("d", null), "PATCH", "/storage/folders/d/move", { parentId: null }, "R-unread", "Could not move folder."],
  ["star", () => files.set_starred("f", false), "PATCH", "/storage/files/f/star", { starred: false }, "R-unread", "Could not update star."],
  ["download url", () => files.get_download_url("f"), "GET", "/storage/files/f/download-url", undefined, "R", "Could not get download link."],
  ["copy", () => files.copy_file("f"), "POST", "/storage/files/f/copy", {}, "K", "Could not copy this file."],
  ["extract here", () => files.extract_archive("f"), "POST", "/storage/files/f/extract", {}, "F", "Could not extract this archive."],
  ["extract to", () => files.extract_archive("f", "d"), "POST", "/storage/files/f/extract", { folderId: "d" }, "F", "Could not extract this archive."],
  ["compress top", () => files.compress_items(["a", "b"], "z.zip"), "POST", "/storage/compress", { ids: ["a", "b"], name: "z.zip" }, "K", "Could not compress the selection."],
  ["compress in", () => files.compress_items(["a"], "z.zip", "d"), "POST", "/storage/compress", { ids: ["a"], name: "z.zip", folderId: "d" }, "K", "Could not compress the selection."],
  ["trash list", () => trash.list_trash(), "GET", "/storage/trash", undefined, "R", "Could not load trash."],
  ["trash file", () => trash.trash_file("f"), "DELETE", "/storage/files/f", undefined, "K", "Could not delete."],
  ["trash folder", () => trash.trash_folder("d"), "DELETE", "/storage/folders/d", undefined, "K", "Could not delete folder."],
  ["restore file", () => trash.restore_file("f"), "POST", "/storage/files/f/restore", undefined, "F-unread", "Could not restore."],
  ["restore folder", () => trash.restore_folder("d"), "POST", "/storage/folders/d/restore", undefined, "F-unread", "Could not restore folder."],
  ["purge file", () => trash.delete_file_permanently("f"), "DELETE", "/storage/files/f/permanent", undefined, "K", "Could not delete this file."],
  ["purge folder", () => trash.delete_folder_permanently("d"), "DELETE", "/storage/folders/d/permanent", undefined, "K", "Could not delete this folder."],
  ["empty trash", () => trash.empty_trash(), "POST", "/storage/trash/empty", undefined, "K", "Could not empty the Trash."],
  ["current link", () => sharing.share_link("files", "f"), "POST", "/storage/files/f/share", undefined, "R", "Could not create a link."],
  ["new link", () => sharing.share_link("folders", "d", { expiresInDays: 0, password: "pw" }), "POST", "/storage/folders/d/share", { expiresInDays: 0, password: "pw" }, "R", "Could not create a link."],
  ["drop password", () => sharing.share_link("files", "f", { expiresInDays: 7, removePassword: true }), "POST", "/storage/files/f/share", { expiresInDays: 7, removePassword: true }, "R", "Could not create a link."],
  ["stop sharing", () => sharing.stop_sharing("folders", "d"), "DELETE", "/storage/folders/d/share", undefined, "K", "Could not stop sharing."],
  ["members", () => sharing.list_members("d"), "GET", "/storage/folders/d/members", undefined, "R", "Could not load the people list."],
  ["add member", () => sharing.add_member("d", "a@b.c"), "POST", "/storage/folders/d/members", { email: "a@b.c", role: "VIEWER" }, "R-unread", "Could not add that person."],
  ["add editor", () => sharing.add_member("d", "a@b.c", "EDITOR"), "POST", "/storage/folders/d/members", { email: "a@b.c", role: "EDITOR" }, "R-unread", "Could not add that person."],
  ["role", () => sharing.change_member_role("d", "a1", "EDITOR"), "PATCH", "/storage/folders/d/members/a1", { role: "EDITOR" }, "R-unread", "Could not update the role."],
  ["remove member", () => sharing.remove_member("d", "a1"), "DELETE", "/storage/folders/d/members/a1", undefined, "K", "Could not update access."],
  ["cancel invite", () => sharing.cancel_invite("d", "i1"), "DELETE", "/storage/folders/d/invites/i1", undefined, "K", "Could not cancel the invite."],
  ["changes first", () => changes.list_changes(null, 500), "GET", "/storage/changes?limit=500", undefined, "R", "Could not load changes."],
  ["changes since", () => changes.list_changes("c 1/2", 500), "GET", "/storage/changes?since=c%201%2F2&limit=500", undefined, "R", "Could not load changes."],
  ["file request", () => file_requests.create_file_request({ folderId: "d" }), "POST", "/file-requests", { folderId: "d" }, "R", "Could not create the file request."],
  ["file request full", () => file_requests.create_file_request({ folderId: "d", title: "T", expiresAt: "2027-01-01T23:59:59.000Z", maxFiles: 5 }), "POST", "/file-requests", { folderId: "d", title: "T", expiresAt: "2027-01-01T23:59:59.000Z", maxFiles: 5 }, "R", "Could not create the file request."],
  ["file requests", () => file_requests.list_file_requests(), "GET", "/file-requests", undefined, "R", "Could not load your file requests."],
  ["revoke request", () => file_requests.revoke_file_request("r"), "DELETE", "/file-requests/r", undefined, "K", "Could not revoke the request."],
  ["signatures", () => signatures.list_signature_requests(), "GET", "/signatures", undefined, "R", "Could not load your signature requests."],
  ["signature", () => signatures.get_signature_request("s"), "GET", "/signatures/s", undefined, "R", "Could not load the request."],
  ["entitlement", () => signatures.get_signature_entitlement(), "GET", "/signatures/entitlement", undefined, "R", "Could not load your allowance."],
  ["start signature", () => signatures.start_signature_request({ title: "T", fileId: "f", message: "  ", ordered: true, requireOtp: false }), "POST", "/signatures", { title: "T", fileId: "f", ordered: true, requireOtp: false }, "R", "Could not start the request."],
  ["layout", () => signatures.save_signature_layout("s", [], []), "PUT", "/signatures/s/layout", { recipients: [], fields: [] }, "R-unread", "Could not save the recipients."],
  ["send", () => signatures.send_signature_request("s"), "POST", "/signatures/s/send", undefined, "R-unread", "Could not send the request."],
  ["remind", () => signatures.remind_signers("s"), "POST", "/signatures/s/remind", undefined, "R-unread", "Could not send a reminder."],
  ["cancel", () => signatures.cancel_signature_request("s"), "POST", "/signatures/s/cancel", undefined, "R-unread", "Could not cancel the request."],
  ["signed", () => signatures.get_signed_document("s"), "GET", "/signatures/s/signed", undefined, "R", "The signed document is not ready yet."],
  ["versions", () => versions.list_versions("f"), "GET", "/storage/files/f/versions", undefined, "F", "Could not load version history."],
  ["restore version", () => versions.restore_version("f", "v"), "POST", "/storage/files/f/versions/v/restore", undefined, "K", "Could not restore that version."],
  ["delete version", () => versions.delete_version("f", "v"), "DELETE", "/storage/files/f/versions/v", undefined, "K", "Could not delete that version."],
  ["version url", () => versions.get_version_download_url("f", "v"), "GET", "/storage/files/f/versions/v/download-url", undefined, "F", "Could not prepare that version for download."],
  ["breakdown", () => cleanup.get_storage_breakdown(), "GET", "/storage/breakdown", undefined, "F", "Could not load the storage breakdown."],
  ["biggest", () => cleanup.list_biggest_files(), "GET", "/storage/biggest?limit=50", undefined, "F", "Could not load the largest files."],
  ["duplicates", () => cleanup.find_duplicates(), "GET", "/storage/duplicates", undefined, "F", "Could not find duplicates."],
  ["reclaim", () => cleanup.reclaim_duplicates(["a"]), "POST", "/storage/duplicates/reclaim", { ids: ["a"] }, "F-unread", "Could not reclaim space."],
  ["alias", () => email_in.get_email_in_alias(), "GET", "/ingest/alias", undefined, "F", "Could not load your email-in address."],
  ["new alias", () => email_in.regenerate_email_in_alias(), "POST", "/ingest/alias/regenerate", undefined, "F", "Could not update your email-in address."],
  ["memories", () => memories.list_memories(), "GET", "/storage/memories", undefined, "F", "Could not load your memories."],
  ["photos first", () => memories.list_photos(), "GET", "/storage/memories/photos", undefined, "F", "Could not load your photos."],
  ["photos next", () => memories.list_photos({ ts: "2024-01-01T00:00:00Z", id: "p 1" }), "GET", "/storage/memories/photos?cursorTs=2024-01-01T00%3A00%3A00Z&cursorId=p%201", undefined, "F", "Could not load your photos."],
  ["memories settings", () => memories.get_memories_settings(), "GET", "/storage/memories/settings", undefined, "F", "Could not load your Memories settings."],
  ["save memories", () => memories.save_memories_settings({ notify: true }), "PUT", "/storage/memories/settings", { notify: true }, "F", "Could not save your Memories settings."],
  ["delete account", () => account.delete_account("pw"), "POST", "/profile/delete-account", { password: "pw" }, "F-unread", "Could not delete your account."],
  ["contact", () => account.send_contact_message({ name: "n", email: "e", topic: "t", message: "m" }), "POST", "/contact", { name: "n", email: "e", topic: "t", message: "m" }, "K", "Could not send your message. Please try again."],
  ["mfa status", () => account.get_mfa_status(), "GET", "/auth/mfa/status", undefined, "F", "Could not load your two-factor status."],
  ["mfa setup", () => account.begin_mfa_setup(), "POST", "/auth/mfa/setup", undefined, "F", "Could not begin two-factor setup."],
  ["mfa enable", () => account.enable_mfa("123456"), "POST", "/auth/mfa/enable", { code: "123456" }, "F", "That code is not valid. Try again."],
  ["mfa disable", () => account.disable_mfa("pw", "1"), "POST", "/auth/mfa/disable", { password: "pw", code: "1" }, "F-unread", "Could not turn off two-factor authentication."],
  ["recovery codes", () => account.regenerate_recovery_codes("pw", "1"), "POST", "/auth/mfa/recovery-codes/regenerate", { password: "pw", code: "1" }, "F", "Could not regenerate your recovery codes."],
];

const OK_BODY = '{"files":[],"folders":[],"url":"u","id":"s1"}';
const reads_message = (kind: Kind) => kind === "R" || kind === "R-unread";
const reads_json = (kind: Kind) => kind === "R" || kind === "F";

describe.each(ROWS)("%s", (_, run, method, path, body, kind, fixed) => {
  it("sends the method, path, headers and body", async () => {
    reply(200, OK_BODY);
    await run();
    const request = sent();
    expect(request.url).toBe(path);
    expect(request.method).toBe(method);
    expect(request.authorization).toBe("Bearer tok");
    expect(request.contentType).toBe(body === undefined ? null : "application/json");
    expect(request.body).toEqual(body);
  });

  it("reads the replies", async () => {
    reply(400, '{"message":["First problem","Second"]}');
    await expect(run()).rejects.toThrow(reads_message(kind) ? "First problem" : fixed);
    reply(409, '{"message":"Name taken"}');
    await expect(run()).rejects.toThrow(reads_message(kind) ? "Name taken" : fixed);
    const not_text = ['{"message":{"code":7}}', '{"message":[{"code":7}]}', '{"message":42}'];
    for (const unhelpful of ["<html>oops</html>", "", '{"error":"x"}', '{"message":[]}', ...not_text]) {
      reply(500, unhelpful);
      await expect(run()).rejects.toThrow(new Error(fixed));
    }
    // Where nobody reads the reply, any 2xx is success whatever its body.
    for (const [status, body] of [[204, ""], [200, ""], [200, "<html>ok</html>"], [202, "accepted"]] as const) {
      reply(status, body);
      if (reads_json(kind)) await expect(run()).rejects.toBeInstanceOf(SyntaxError);
      else await expect(run()).resolves.not.toBeInstanceOf(Error);
    }
  });
});

describe("a service that stalls or answers too much", () => {
  afterEach(() => vi.useRealTimers());

  it.each<[string, () => Promise<unknown>, string]>([
    ["browse", () => files.browse(), "Could not browse."],
    ["two-step status", () => account.get_mfa_status(), "Could not load your two-factor status."],
  ])("%s: a reply that never begins fails with the call's text after the idle limit, its request aborted", async (_, run, fixed) => {
    vi.useFakeTimers();
    let signal: AbortSignal | undefined;
    fetch_mock.mockImplementation((_url: string, init: RequestInit) => {
      signal = init.signal ?? undefined;
      return new Promise(() => undefined);
    });
    const result = run();
    result.catch(() => undefined);
    await vi.advanceTimersByTimeAsync(IDLE_LIMIT_MS);
    await expect(result).rejects.toThrow(new Error(fixed));
    expect(signal?.aborted).toBe(true);
  });

  // The service may still complete an action it is slow to answer: the window says so and, once
  // the answer comes or the deadline passes, has the views load again.
  describe("an action whose answer has not begun after the idle limit", () => {
    let reloads: ReturnType<typeof vi.fn>;
    let stop_listening: () => void;
    beforeEach(() => {
      vi.useFakeTimers();
      reloads = vi.fn();
      stop_listening = on_slow_action_settled(reloads);
    });
    afterEach(() => stop_listening());

    it.each<[string, number | null, number]>([
      ["answered after two minutes", 2 * 60_000, 2 * 60_000],
      ["never answered", null, CALL_DEADLINE_MS],
    ])("%s: reported slow, not failed, and the views load again when it settles", async (_, answers_at, settles_at) => {
      let signal: AbortSignal | undefined;
      fetch_mock.mockImplementation((_url: string, init: RequestInit) => {
        signal = init.signal ?? undefined;
        if (answers_at === null) return new Promise(() => undefined);
        return new Promise((done) => setTimeout(() => done(new Response(null, { status: 204 })), answers_at));
      });
      const result = trash.empty_trash();
      result.catch(() => undefined);
      await vi.advanceTimersByTimeAsync(IDLE_LIMIT_MS);
      await expect(result).rejects.toThrow(new Error(SLOW_ACTION_TEXT));
      expect(signal?.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(settles_at - IDLE_LIMIT_MS - 1);
      expect(reloads).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(reloads).toHaveBeenCalledTimes(1);
      expect(signal?.aborted).toBe(answers_at === null);
    });
  });

  // WebKit decodes brotli, which it never offers, out of the window's reach: a reply that says
  // so is stopped at its headers. A read fails with the call's text; an action that worked stays
  // done.
  it.each<[string, () => Promise<unknown>, { fails: string } | "succeeds"]>([
    ["browse", () => files.browse(), { fails: "Could not browse." }],
    ["empty the Trash", () => trash.empty_trash(), "succeeds"],
  ])("%s: a reply in an encoding never offered is cancelled at its headers", async (_, run, outcome) => {
    let cancelled = false;
    const body = new ReadableStream<Uint8Array>({
      pull: () => new Promise(() => undefined),
      cancel: () => void (cancelled = true),
    });
    fetch_mock.mockResolvedValue(new Response(body, { status: 200, headers: { "Content-Encoding": "br" } }));
    if (outcome === "succeeds") await expect(run()).resolves.not.toBeInstanceOf(Error);
    else await expect(run()).rejects.toThrow(new Error(outcome.fails));
    expect(cancelled).toBe(true);
  });

  // Names, ids and thumbnail addresses as the service gives them: several MB for a big folder.
  const file = (i: number) => ({
    id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
    name: `IMG_${String(i).padStart(5, "0")}.jpg`,
    size: 2_000_000 + i,
    mimeType: "image/jpeg",
    createdAt: "2026-01-01T00:00:00.000Z",
    updatedAt: "2026-01-01T00:00:00.000Z",
    starred: false,
    shared: false,
    folderId: null,
    thumbUrl: `https://objects.example/u/${"k".repeat(40)}/${i}?X-Expires=1767225600&X-Signature=${"0".repeat(64)}`,
  });
  const big_folder = JSON.stringify({ folders: [], files: Array.from({ length: 10_000 }, (_, i) => file(i)) });
  const padded = '{"folders":[],"files":[]}'.padEnd(16 * 1024 * 1024, " ");

  it.each([
    ["a folder of 10,000 pictures is listed whole", big_folder, 10_000],
    ["a listing padded to 16 MiB fails with the call's text", padded, "Could not browse."],
  ])("%s", async (_, body, outcome) => {
    reply(200, body);
    if (typeof outcome === "string") await expect(files.browse()).rejects.toThrow(new Error(outcome));
    else expect((await files.browse()).files).toHaveLength(outcome);
  });
});

// An id is the service's text and may hold anything; each must stay one path segment, or a move
// to the Trash ("abc/permanent") becomes a permanent delete.
describe("ids in paths", () => {
  const ID = "a/b?c#d %";
  const E = "a%2Fb%3Fc%23d%20%25";
  it.each<[string, (id: string) => Promise<unknown>, string]>([
    ["rename file", (id) => files.rename_file(id, "x"), "PATCH /storage/files/{id}/rename"],
    ["rename folder", (id) => files.rename_folder(id, "x"), "PATCH /storage/folders/{id}/rename"],
    ["move file", (id) => files.move_file(id, null), "PATCH /storage/files/{id}/move"],
    ["move folder", (id) => files.move_folder(id, null), "PATCH /storage/folders/{id}/move"],
    ["star", (id) => files.set_starred(id, true), "PATCH /storage/files/{id}/star"],
    ["download url", (id) => files.get_download_url(id), "GET /storage/files/{id}/download-url"],
    ["copy", (id) => files.copy_file(id), "POST /storage/files/{id}/copy"],
    ["extract", (id) => files.extract_archive(id, id), "POST /storage/files/{id}/extract"],
    ["browse", (id) => files.browse(id), "GET /storage/browse?folderId={id}"],
    ["trash file", (id) => trash.trash_file(id), "DELETE /storage/files/{id}"],
    ["trash folder", (id) => trash.trash_folder(id), "DELETE /storage/folders/{id}"],
    ["restore file", (id) => trash.restore_file(id), "POST /storage/files/{id}/restore"],
    ["restore folder", (id) => trash.restore_folder(id), "POST /storage/folders/{id}/restore"],
    ["purge file", (id) => trash.delete_file_permanently(id), "DELETE /storage/files/{id}/permanent"],
    ["purge folder", (id) => trash.delete_folder_permanently(id), "DELETE /storage/folders/{id}/permanent"],
    ["link", (id) => sharing.share_link("files", id), "POST /storage/files/{id}/share"],
    ["stop sharing", (id) => sharing.stop_sharing("folders", id), "DELETE /storage/folders/{id}/share"],
    ["members", (id) => sharing.list_members(id), "GET /storage/folders/{id}/members"],
    ["add member", (id) => sharing.add_member(id, "a@b.c"), "POST /storage/folders/{id}/members"],
    ["role", (id) => sharing.change_member_role(id, id, "VIEWER"), "PATCH /storage/folders/{id}/members/{id}"],
    ["remove member", (id) => sharing.remove_member(id, id), "DELETE /storage/folders/{id}/members/{id}"],
    ["cancel invite", (id) => sharing.cancel_invite(id, id), "DELETE /storage/folders/{id}/invites/{id}"],
    ["revoke request", (id) => file_requests.revoke_file_request(id), "DELETE /file-requests/{id}"],
    ["signature", (id) => signatures.get_signature_request(id), "GET /signatures/{id}"],
    ["layout", (id) => signatures.save_signature_layout(id, [], []), "PUT /signatures/{id}/layout"],
    ["send", (id) => signatures.send_signature_request(id), "POST /signatures/{id}/send"],
    ["remind", (id) => signatures.remind_signers(id), "POST /signatures/{id}/remind"],
    ["cancel", (id) => signatures.cancel_signature_request(id), "POST /signatures/{id}/cancel"],
    ["signed", (id) => signatures.get_signed_document(id), "GET /signatures/{id}/signed"],
    ["versions", (id) => versions.list_versions(id), "GET /storage/files/{id}/versions"],
    ["restore version", (id) => versions.restore_version(id, id), "POST /storage/files/{id}/versions/{id}/restore"],
    ["delete version", (id) => versions.delete_version(id, id), "DELETE /storage/files/{id}/versions/{id}"],
    ["version url", (id) => versions.get_version_download_url(id, id), "GET /storage/files/{id}/versions/{id}/download-url"],
  ])("%s", async (_, run, want) => {
    reply(200, OK_BODY);
    await run(ID);
    const request = sent();
    expect(`${request.method} ${request.url}`).toBe(want.replaceAll("{id}", E));
  });

  it("an id the service hands back is encoded in the steps that follow", async () => {
    fetch_mock
      .mockResolvedValueOnce(new Response(JSON.stringify({ id: "s/../x" }), { status: 201 }))
      .mockImplementation(async () => new Response("{}", { status: 200 }));
    await signatures.send_for_signature("T", "f", "", false, false, [{ email: "a@x.org" }]);
    expect([sent(1).url, sent(2).url]).toEqual(["/signatures/s%2F..%2Fx/layout", "/signatures/s%2F..%2Fx/send"]);
  });
});

describe("results", () => {
  it.each<[string, () => Promise<unknown>]>([
    ["recent", () => files.list_recent()],
    ["starred", () => files.list_starred()],
    ["shared", () => files.list_shared()],
    ["shared folders", () => files.list_shared_folders()],
    ["biggest", () => cleanup.list_biggest_files()],
  ])("%s without the list in the reply gives an empty list", async (_, run) => {
    reply(200, "{}");
    await expect(run()).resolves.toEqual([]);
  });

  it("a folder listing comes back whole; the version address is the url", async () => {
    reply(200, '{"folders":[{"id":"d","name":"<b>x</b>"}],"files":[],"extra":1}');
    expect(await files.browse()).toEqual({ folders: [{ id: "d", name: "<b>x</b>" }], files: [], extra: 1 });
    reply(200, '{"url":"http://127.0.0.1:9/v?sig=1"}');
    expect(await versions.get_version_download_url("f", "v")).toBe("http://127.0.0.1:9/v?sig=1");
  });

  it("an unread reply with a body is still parsed", async () => {
    reply(201, '{"id":"d9"}');
    expect(await files.create_folder("N")).toEqual({ id: "d9" });
  });

  it("a failed send passes through as OfflineError", async () => {
    fetch_mock.mockRejectedValue(new TypeError("Failed to fetch"));
    await expect(files.get_usage()).rejects.toBeInstanceOf(OfflineError);
    await expect(trash.trash_file("f")).rejects.toBeInstanceOf(OfflineError);
  });
});

describe("signatures", () => {
  it("signature_fields stacks boxes from the top and stops at 0.05", () => {
    const three = signatures.signature_fields(3);
    expect(three.map((box) => box.y.toFixed(2))).toEqual(["0.82", "0.71", "0.60"]);
    expect(three[1]).toEqual({ recipientIndex: 1, type: "SIGNATURE", page: 0, x: 0.55, y: three[1]!.y, w: 0.36, h: 0.07, required: true });
    expect(signatures.signature_fields(10).slice(7).map((box) => box.y)).toEqual([0.05, 0.05, 0.05]);
    expect(signatures.signature_fields(0)).toEqual([]);
  });

  it("send_for_signature starts, lays out and sends, in order", async () => {
    fetch_mock
      .mockResolvedValueOnce(new Response('{"id":"s7"}', { status: 201 }))
      .mockResolvedValueOnce(new Response("", { status: 200 }))
      .mockResolvedValueOnce(new Response(null, { status: 204 }));
    const result = await signatures.send_for_signature("Lease", "f1", " Please sign ", false, true, [
      { email: " a@x.org ", name: " Ann " },
      { email: "b@x.org", name: "  " },
    ]);
    expect(result).toEqual({ id: "s7" });
    expect([0, 1, 2].map((i) => `${sent(i).method} ${sent(i).url}`)).toEqual([
      "POST /signatures",
      "PUT /signatures/s7/layout",
      "POST /signatures/s7/send",
    ]);
    expect(sent(0).body).toEqual({ title: "Lease", fileId: "f1", message: "Please sign", ordered: false, requireOtp: true });
    expect(sent(1).body).toEqual({
      recipients: [
        { email: "a@x.org", name: "Ann", order: 1 },
        { email: "b@x.org", order: 2 },
      ],
      fields: signatures.signature_fields(2),
    });
  });

  it("a failing layout stops before sending and reports that step", async () => {
    fetch_mock
      .mockResolvedValueOnce(new Response('{"id":"s7"}', { status: 201 }))
      .mockResolvedValueOnce(new Response('{"message":"Too many signers"}', { status: 400 }));
    await expect(signatures.send_for_signature("T", "f", "", true, false, [{ email: "a@x.org" }])).rejects.toThrow("Too many signers");
    expect(fetch_mock).toHaveBeenCalledTimes(2);
  });
});
