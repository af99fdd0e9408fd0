import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { DriveFile, DriveFolder } from "../../lib/api/records";
import { install_fake_host, settle, type FakeHost } from "../../lib/host/fake_host";
import { MemoryTokenStore, set_token_store, token_store } from "../../lib/rest/token_store";
import { download_file, download_folder } from "./downloads";

let host: FakeHost;
beforeEach(() => {
  host = install_fake_host({ "plugin:dialog|save": () => null });
  set_token_store(new MemoryTokenStore());
  token_store().set("tok");
});
afterEach(() => host.uninstall());

describe("the save dialog", () => {
  it.each([
    ["only the last part of a cloud name, so the name cannot choose the folder", "../../.config/autostart/x.desktop", "/tmp/drop", "x.desktop", "drop.zip"],
    ["a name's invisible and direction characters shown, so it cannot pass for another", "rep\u200B.pdf", "invoice\u202Eslx\u200F", "rep\uFFFD.pdf", "invoice\uFFFDslx\uFFFD.zip"],
  ])("suggests %s", async (_case, file_name, folder_name, file_path, folder_path) => {
    await download_file({ id: "f1", name: file_name } as DriveFile);
    await download_folder({ id: "d1", name: folder_name } as DriveFolder, () => undefined);
    await settle();
    expect(host.calls_of("plugin:dialog|save")).toEqual([{ options: { defaultPath: file_path } }, { options: { defaultPath: folder_path } }]);
  });
});
