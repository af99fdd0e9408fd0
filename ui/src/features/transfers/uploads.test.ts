import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, set_token_store, token_store } from "../../lib/rest/token_store";
import { SCANNER_HINT, SCANNER_LOOKING, scan_failure_text, upload_from_picker, upload_from_scanner } from "./uploads";

let host: FakeHost;
beforeEach(() => {
  host = install_fake_host();
  set_token_store(new MemoryTokenStore());
  token_store().set("tok");
});
afterEach(() => host.uninstall());

describe("scanner", () => {
  it.each<[string, unknown, string]>([
    ["a text rejection", "No scanner was found, or scanning failed.", "No scanner was found, or scanning failed."],
    ["an error object", new Error("device busy"), "device busy"],
    ["anything else", { code: 5 }, "Could not scan."],
    ["nothing at all", undefined, "Could not scan."],
  ])("%s shows its reason with the set-up hint", async (_name, reason, text) => {
    expect(SCANNER_HINT).toBe("Make sure the scanner is on and set up in your desktop's printer and scanner settings.");
    expect(scan_failure_text(reason)).toBe(`${text} ${SCANNER_HINT}`);
    host.handlers.scan_documents = () => {
      throw reason;
    };
    const notice = vi.fn();
    await upload_from_scanner(null, notice);
    expect(notice.mock.calls).toEqual([[SCANNER_LOOKING], [`${text} ${SCANNER_HINT}`]]);
    expect(host.calls_of("upload_paths")).toEqual([]);
  });

  it.each([
    [["/tmp/lh-scan/a.jpg", "/tmp/lh-scan/b.jpg", "/tmp/lh-scan/c.jpg"], "Scanned 3 pages to this folder."],
    [["/tmp/lh-scan/a.jpg"], "Scanned 1 page to this folder."],
  ])("scanning %j uploads them in one call into the current folder", async (paths, toast) => {
    host.handlers.scan_documents = () => paths;
    const notice = vi.fn();
    await upload_from_scanner("f9", notice);
    expect(host.calls_of("upload_paths")).toEqual([{ token: "tok", paths, folderId: "f9" }]);
    expect(notice.mock.calls).toEqual([[SCANNER_LOOKING], [toast]]);
  });

  it("a cancelled scan, or one without a token, ends with nothing more than the look for a scanner", async () => {
    const notice = vi.fn();
    host.handlers.scan_documents = () => [];
    await upload_from_scanner(null, notice);
    host.handlers.scan_documents = () => ["/a.jpg"];
    token_store().clear();
    await upload_from_scanner(null, notice);
    expect(notice.mock.calls).toEqual([[SCANNER_LOOKING], [SCANNER_LOOKING]]);
    expect(host.calls_of("upload_paths")).toEqual([]);
  });
});

describe("file picker", () => {
  it.each<[string, unknown, string[] | null]>([
    ["a list", ["/a", "/b"], ["/a", "/b"]],
    ["a single path", "/a", ["/a"]],
    ["nothing", null, null],
    ["an empty list", [], null],
  ])("answered with %s", async (_name, answer, uploaded) => {
    host.handlers["plugin:dialog|open"] = () => answer;
    await upload_from_picker(null);
    expect(host.calls_of("plugin:dialog|open")).toEqual([{ options: { directory: false, multiple: true } }]);
    expect(host.calls_of("upload_paths")).toEqual(uploaded ? [{ token: "tok", paths: uploaded, folderId: null }] : []);
  });
});
