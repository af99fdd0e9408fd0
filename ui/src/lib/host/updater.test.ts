import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { install_fake_host, refuse, type FakeHost, type Handler } from "./fake_host";
import { check_for_update, install_update, type DownloadEvent, type Update } from "./updater";

let host: FakeHost;
beforeEach(() => {
  host = install_fake_host();
});
afterEach(() => host.uninstall());

const update: Update = {
  available: true,
  version: "1.2.0",
  currentVersion: "1.1.7",
  date: null,
  body: null,
  rawJson: {},
  rid: 4,
};

describe("check_for_update", () => {
  it.each<[string, Handler, Update | null]>([
    ["an offered update", () => update, update],
    ["no update", () => null, null],
    ["an update that is not available", () => ({ ...update, available: false }), null],
    ["a failed check", refuse, null],
  ])("gives %s as %j", async (_, answer, expected) => {
    host.handlers["plugin:updater|check"] = answer;
    await expect(check_for_update()).resolves.toEqual(expected);
  });
});

// The host's download_and_install, sending these events on the call's channel before it answers.
function installs_with(events: DownloadEvent[], outcome: "resolve" | "reject" = "resolve") {
  host.handlers["plugin:updater|download_and_install"] = (args) => {
    for (const event of events) host.emit(args.onEvent as string, event);
    if (outcome === "reject") throw "The update's signature does not match the downloaded file.";
    return null;
  };
}

describe("install_update", () => {
  it.each<[string, DownloadEvent[], number[]]>([
    [
      "the share received, never above 1",
      [
        { event: "Started", data: { contentLength: 100 } },
        { event: "Progress", data: { chunkLength: 40 } },
        { event: "Progress", data: { chunkLength: 40 } },
        { event: "Progress", data: { chunkLength: 40 } },
        { event: "Finished" },
      ],
      [0.4, 0.8, 1, 1],
    ],
    [
      "nothing until the end without a size",
      [{ event: "Started", data: {} }, { event: "Progress", data: { chunkLength: 40 } }, { event: "Finished" }],
      [1],
    ],
  ])("reports %s", async (_, events, fractions) => {
    installs_with(events);
    const seen: number[] = [];
    await install_update(update, (fraction) => seen.push(fraction));
    expect(seen).toEqual(fractions);
    expect(host.calls_of("plugin:updater|download_and_install")).toEqual([
      expect.objectContaining({ rid: 4, onEvent: expect.stringMatching(/^updater:\/\/progress\//) }),
    ]);
  });

  it("restarts after the install and not after a refusal, and stops listening either way", async () => {
    installs_with([{ event: "Finished" }]);
    await install_update(update);
    expect(host.calls_of("plugin:process|restart")).toHaveLength(1);

    installs_with([{ event: "Started", data: { contentLength: 10 } }], "reject");
    const seen: number[] = [];
    await expect(install_update(update, (fraction) => seen.push(fraction))).rejects.toMatch(/signature/);
    expect(host.calls_of("plugin:process|restart")).toHaveLength(1);
    const [, second] = host.calls_of("plugin:updater|download_and_install");
    host.emit(second!.onEvent as string, { event: "Finished" });
    expect(seen).toEqual([]);
  });

  it("passes a refused restart to the caller", async () => {
    installs_with([{ event: "Finished" }]);
    host.handlers["plugin:process|restart"] = refuse;
    await expect(install_update(update)).rejects.toBe("host refused");
  });
});
