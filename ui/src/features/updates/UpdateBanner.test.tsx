import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { install_fake_host, settle, type FakeHost } from "../../lib/host/fake_host";
import type { Update } from "../../lib/host/updater";
import { UpdateBanner } from "./UpdateBanner";
import { use_update_install } from "./use_update_install";

const update: Update = { available: true, version: "1.2.0", currentVersion: "1.1.7", date: null, body: null, rawJson: {}, rid: 7 };

function Banner({ onLater = () => undefined }: { onLater?: () => void }) {
  const install = use_update_install(update);
  return (
    <UpdateBanner
      version={update.version}
      installing={install.installing}
      progress={install.progress}
      onUpdateNow={install.update_now}
      onLater={onLater}
    />
  );
}

let host: FakeHost;
let channel: string | null;
let finish: ((outcome: "ok" | "refused") => void) | null;
beforeEach(() => {
  channel = null;
  finish = null;
  host = install_fake_host({
    "plugin:updater|download_and_install": (args) => {
      channel = args.onEvent as string;
      return new Promise((resolve, reject) => {
        finish = (outcome) => (outcome === "ok" ? resolve(null) : reject("refused"));
      });
    },
  });
});
afterEach(() => {
  cleanup();
  host.uninstall();
});

const bar = (): HTMLElement => document.querySelector(".upbar-bar > div") as HTMLElement;

describe("UpdateBanner", () => {
  it("offers the version, and Later dismisses it", () => {
    let later = 0;
    render(<Banner onLater={() => (later += 1)} />);
    expect(document.querySelector(".upbar")!.className).toBe("upbar");
    expect(document.querySelector(".upbar-tx")!.textContent).toBe("Update available · version 1.2.0 is ready to install.");
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(later).toBe(1);
  });

  it("shows the busy face with progress while installing, and restarts after success", async () => {
    render(<Banner />);
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await settle();
    expect(document.querySelector(".upbar")!.className).toBe("upbar busy");
    expect(document.querySelector(".upbar-tx")!.textContent).toBe("Updating to 1.2.0, the app will restart…");
    expect(bar().style.width).toBe("0%");
    act(() => {
      host.emit(channel!, { event: "Started", data: { contentLength: 3 } });
      host.emit(channel!, { event: "Progress", data: { chunkLength: 1 } });
    });
    expect(bar().style.width).toBe("33%");
    await act(async () => {
      host.emit(channel!, { event: "Finished" });
      finish!("ok");
      await settle();
    });
    expect(bar().style.width).toBe("100%");
    expect(host.calls_of("plugin:process|restart")).toHaveLength(1);
  });

  it("goes back to the offer without a word when the install fails", async () => {
    render(<Banner />);
    fireEvent.click(screen.getByRole("button", { name: "Update now" }));
    await settle();
    await act(async () => {
      finish!("refused");
      await settle();
    });
    expect(document.querySelector(".upbar")!.className).toBe("upbar");
    expect(screen.getByRole("button", { name: "Update now" })).toBeTruthy();
    expect(host.calls_of("plugin:process|restart")).toHaveLength(0);
  });
});
