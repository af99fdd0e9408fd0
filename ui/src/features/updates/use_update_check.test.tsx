import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { install_fake_host, refuse, type FakeHost } from "../../lib/host/fake_host";
import type { Update } from "../../lib/host/updater";
import { use_update_check } from "./use_update_check";

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;

let host: FakeHost;
let offered: string | null;
const offer = (version: string): Update => ({
  available: true,
  version,
  currentVersion: "1.1.7",
  date: null,
  body: null,
  rawJson: {},
  rid: 1,
});

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-12-14T08:00:00Z"));
  offered = "1.2.0";
  host = install_fake_host({ "plugin:updater|check": () => (offered ? offer(offered) : null) });
});
afterEach(() => {
  cleanup();
  host.uninstall();
  vi.useRealTimers();
});

const checks = (): number => host.calls_of("plugin:updater|check").length;
const pass = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const focus = () =>
  act(async () => {
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
  });

describe("use_update_check's schedule", () => {
  it("checks first after 2 s, then every 6 hours from mount", async () => {
    renderHook(() => use_update_check());
    await pass(1_999);
    expect(checks()).toBe(0);
    await pass(1);
    expect(checks()).toBe(1);
    await pass(6 * HOUR - 2_001);
    expect(checks()).toBe(1);
    await pass(1);
    expect(checks()).toBe(2);
    await pass(6 * HOUR);
    expect(checks()).toBe(3);
  });

  it("checks at once on a focus within the first 2 s, and the timer's check still follows", async () => {
    renderHook(() => use_update_check());
    await pass(500);
    await focus();
    expect(checks()).toBe(1);
    await pass(1_500);
    expect(checks()).toBe(2);
  });

  it("checks on focus only when 30 minutes have passed since the last check", async () => {
    renderHook(() => use_update_check());
    await pass(2_000);
    await pass(30 * MINUTE - 1);
    await focus();
    expect(checks()).toBe(1);
    await pass(1);
    await focus();
    expect(checks()).toBe(2);
    await focus();
    expect(checks()).toBe(2);
  });

  it("stops its timers and its focus listener when unmounted", async () => {
    const { unmount } = renderHook(() => use_update_check());
    unmount();
    await pass(13 * HOUR);
    await focus();
    expect(checks()).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("use_update_check's banner", () => {
  it("hides after Later, shows a newer version at once, and the same version again after 24 hours", async () => {
    const { result, rerender } = renderHook(() => use_update_check());
    await pass(2_000);
    expect(result.current).toMatchObject({ visible: true, update: { version: "1.2.0" } });

    act(() => result.current.snooze());
    expect(result.current.visible).toBe(false);

    offered = "1.2.1";
    await pass(30 * MINUTE);
    await focus();
    expect(result.current).toMatchObject({ visible: true, update: { version: "1.2.1" } });

    act(() => result.current.snooze());
    offered = "1.2.0";
    await pass(30 * MINUTE);
    await focus();
    expect(result.current.visible).toBe(true); // only 1.2.1 was dismissed

    act(() => result.current.snooze());
    await pass(24 * HOUR - 1);
    rerender();
    expect(result.current.visible).toBe(false);
    await pass(1);
    rerender();
    expect(result.current).toMatchObject({ visible: true, update: { version: "1.2.0" } });
  });

  it("removes the update when a later check finds nothing or fails", async () => {
    const { result } = renderHook(() => use_update_check());
    await pass(2_000);
    expect(result.current.visible).toBe(true);
    host.handlers["plugin:updater|check"] = refuse;
    await pass(30 * MINUTE);
    await focus();
    expect(result.current).toMatchObject({ visible: false, update: null });
    act(() => result.current.snooze()); // nothing to dismiss
    offered = null;
    host.handlers["plugin:updater|check"] = () => null;
    await pass(6 * HOUR);
    expect(result.current.update).toBeNull();
  });
});
