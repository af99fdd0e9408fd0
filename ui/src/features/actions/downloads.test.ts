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
  it("suggests only the last part of a cloud name, so the name cannot choose the folder", async () => {
    await download_file({ id: "f1", name: "../../.config/autostart/x.desktop" } as DriveFile);
    await download_folder({ id: "d1", name: "/tmp/drop" } as DriveFolder, () => undefined);
    await settle();
    expect(host.calls_of("plugin:dialog|save")).toEqual([
      { options: { defaultPath: "x.desktop" } },
      { options: { defaultPath: "drop.zip" } },
    ]);
  });

  it("shows a suggested name's invisible and direction characters, so it cannot pass for another", async () => {
    await download_file({ id: "f1", name: "rep\u200B.pdf" } as DriveFile);
    await download_folder({ id: "d1", name: "invoice\u202Eslx\u200F" } as DriveFolder, () => undefined);
    await settle();
    expect(host.calls_of("plugin:dialog|save")).toEqual([
      { options: { defaultPath: "rep\uFFFD.pdf" } },
      { options: { defaultPath: "invoice\uFFFDslx\uFFFD.zip" } },
    ]);
  });
});
