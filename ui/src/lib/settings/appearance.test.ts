import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, settle, type FakeHost } from "../host/fake_host";
import { apply_theme, read_theme, set_theme } from "./theme";
import { UI_SCALE_STEPS, init_ui_scale, read_ui_scale, step_ui_scale } from "./ui_scale";
import { maybe_send_telemetry_ping, set_usage_sharing, usage_sharing_enabled } from "./usage_ping";

let host: FakeHost;
beforeEach(() => {
  localStorage.clear();
  host = install_fake_host();
});
afterEach(() => host.uninstall());

const zooms = () => host.calls_of("plugin:webview|set_webview_zoom").map((args) => args.value);

describe("theme", () => {
  it.each([
    [null, "light"],
    ["light", "light"],
    ["dark", "dark"],
    ["system", "system"],
    ["blue", "light"],
  ])("stored %j reads as %s", (stored, want) => {
    if (stored !== null) localStorage.setItem("lh:theme", stored);
    expect(read_theme()).toBe(want);
    apply_theme();
    expect(document.documentElement.getAttribute("data-theme")).toBe(want);
  });

  it("set_theme applies at once and is stored", () => {
    set_theme("system");
    expect(document.documentElement.getAttribute("data-theme")).toBe("system");
    expect(localStorage.getItem("lh:theme")).toBe("system");
  });
});

describe("interface size", () => {
  it.each([
    [null, 1],
    ["1.2", 1],
    ["0.9", 0.9],
    ["1.75", 1.75],
    ["abc", 1],
  ])("stored %j reads as %d", (stored, want) => {
    if (stored !== null) localStorage.setItem("ui-scale", stored);
    expect(read_ui_scale()).toBe(want);
  });

  it.each([
    ["1", 1, 1.15],
    ["1", -1, 0.9],
    ["0.9", -1, 0.9],
    ["1.75", 1, 1.75],
    ["1.2", 1, 1.15],
  ])("from %s a step of %d applies %d", async (stored, delta, want) => {
    localStorage.setItem("ui-scale", stored);
    step_ui_scale(delta);
    await settle();
    expect(localStorage.getItem("ui-scale")).toBe(String(want));
    expect(zooms()).toEqual([want]);
  });

  it("tolerates storage and zoom failures", async () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    host.handlers["plugin:webview|set_webview_zoom"] = () => {
      throw "no view";
    };
    expect(read_ui_scale()).toBe(1);
    expect(() => step_ui_scale(1)).not.toThrow();
    await settle();
    expect(zooms()).toEqual([1.15]);
  });

  it("shortcuts: Ctrl or Meta with the produced character; the stored size applies first", async () => {
    localStorage.setItem("ui-scale", "1.5");
    const stop = init_ui_scale();
    const press = (key: string, mods: KeyboardEventInit = { ctrlKey: true }) => {
      const event = new KeyboardEvent("keydown", { key, cancelable: true, ...mods });
      window.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const handled = [
      press("+"),
      press("="),
      press("="),
      press("-", { metaKey: true }),
      press("_"),
      press("0"),
      press("=", {}),
      press("a"),
    ];
    await settle();
    expect(handled).toEqual([true, true, true, true, true, true, false, false]);
    expect(zooms()).toEqual([1.5, 1.75, 1.75, 1.75, 1.5, 1.3, 1]);
    stop();
    press("=");
    await settle();
    expect(zooms()).toHaveLength(7);
    expect(UI_SCALE_STEPS).toEqual([0.9, 1, 1.15, 1.3, 1.5, 1.75]);
  });
});

describe("usage ping", () => {
  const DAY = 86_400_000;
  const NOW = 1_800_000_000_000;
  it.each([
    { name: "never sent", sharing: null, last: null, sends: true },
    { name: "sharing off", sharing: "off", last: null, sends: false },
    { name: "23 h ago", sharing: "on", last: String(NOW - 23 * 3_600_000), sends: false },
    { name: "24 h ago", sharing: null, last: String(NOW - DAY), sends: true },
    { name: "not a number", sharing: null, last: "soon", sends: true },
    { name: "in the future", sharing: null, last: String(NOW + 1000), sends: false },
  ])("$name", async ({ sharing, last, sends }) => {
    if (sharing !== null) localStorage.setItem("lh:telemetry", sharing);
    if (last !== null) localStorage.setItem("lh:telemetry-last", last);
    maybe_send_telemetry_ping(NOW);
    await settle();
    expect(host.calls_of("send_telemetry_ping")).toHaveLength(sends ? 1 : 0);
    expect(localStorage.getItem("lh:telemetry-last")).toBe(sends ? String(NOW) : last);
  });

  it("a failed ping is not repeated within the day", async () => {
    host.handlers.send_telemetry_ping = () => {
      throw "offline";
    };
    maybe_send_telemetry_ping(NOW);
    maybe_send_telemetry_ping(NOW + 1000);
    await settle();
    expect(host.calls_of("send_telemetry_ping")).toHaveLength(1);
  });

  it("turning sharing on pings; turning it off stores off", async () => {
    localStorage.setItem("lh:telemetry", "off");
    expect(usage_sharing_enabled()).toBe(false);
    set_usage_sharing(true);
    expect(usage_sharing_enabled()).toBe(true);
    set_usage_sharing(false);
    expect(localStorage.getItem("lh:telemetry")).toBe("off");
    await settle();
    expect(host.calls_of("send_telemetry_ping")).toHaveLength(1);
  });
});
