import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CALL_DEADLINE_MS, IDLE_LIMIT_MS, RATE_WINDOW_MS } from "../rest/request_pace";
import type { Reader } from "./call";
import {
  expect_ok_or_fixed_error,
  read_json_or_error,
  read_json_or_fixed_error,
  read_json_within,
  read_listing_or_error,
  read_unread_or_error,
} from "./readers";

// A body streamed in chunks, as a large reply arrives.
function streamed(text: string, status = 200): Response {
  const bytes = new TextEncoder().encode(text);
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      for (let at = 0; at < bytes.length; at += 7) controller.enqueue(bytes.slice(at, at + 7));
      controller.close();
    },
  });
  return new Response(body, { status });
}

describe("read_json_within", () => {
  const page = JSON.stringify({ changes: [{ name: "é" }], hasMore: false });
  const size = new TextEncoder().encode(page).length;

  it.each([
    ["a reply of the limit is read", size, JSON.parse(page)],
    ["one byte more fails with the fixed text", size - 1, "Could not load changes."],
  ])("%s", async (_case, most, outcome) => {
    const read = read_json_within<unknown>(most as number)(streamed(page), "Could not load changes.");
    if (typeof outcome === "string") await expect(read).rejects.toThrow(outcome);
    else await expect(read).resolves.toEqual(outcome);
  });

  it("an error reply still gives the server's message", async () => {
    const read = read_json_within<unknown>(10)(streamed(JSON.stringify({ message: "Invalid cursor" }), 400), "fixed");
    await expect(read).rejects.toThrow("Invalid cursor");
  });
});

// A body fed by `next`: each pull yields the next chunk, "end" closes, "stall" never answers.
// Records whether the reader cancelled it.
function fed(status: number, next: (at: number) => Promise<string> | string) {
  const encoder = new TextEncoder();
  let at = 0;
  let cancelled = false;
  const body = new ReadableStream<Uint8Array>({
    async pull(controller) {
      const chunk = await next(at++);
      if (chunk === "end") controller.close();
      else if (chunk === "stall") await new Promise(() => undefined);
      else controller.enqueue(encoder.encode(chunk));
    },
    cancel() {
      cancelled = true;
    },
  });
  return { response: new Response(body, { status }), cancelled: () => cancelled };
}

const KiB = 1024;
const record = JSON.stringify({ id: "f", name: "a.txt", size: 1, createdAt: "2026-01-01T00:00:00Z" });
// One chunk a turn of the event loop, as a network delivers, so a reader that never stops cannot
// starve the test's own time-out.
const endless = (at: number) => new Promise<string>((done) => setTimeout(() => done(at === 0 ? '{"folders":[],"files":[' : `${record},`.repeat(100)), 0));
// Valid JSON: the listing, then spaces, 16 MiB in all.
const padded = (at: number) => (at === 0 ? '{"folders":[],"files":[]}' : at <= 256 ? " ".repeat(64 * KiB) : "end");
const message_then_padding = (at: number) => (at === 0 ? '{"message":"Browse is down",' : at <= 2 ? `"x${at}":"${"y".repeat(40 * KiB)}",` : at === 3 ? '"z":0}' : "end");

describe("every reader holds the body to its size", () => {
  const fixed = "Could not browse.";
  it.each<[string, Reader<unknown>, number, (at: number) => Promise<string> | string, { fails: string } | { gives: unknown }]>([
    ["an endless list", read_json_or_error, 200, endless, { fails: fixed }],
    ["an endless list, fixed-text reader", read_json_or_fixed_error, 200, endless, { fails: fixed }],
    ["a listing padded to 16 MiB", read_listing_or_error, 200, padded, { fails: fixed }],
    ["an error body past its size", read_json_or_error, 500, message_then_padding, { fails: fixed }],
    ["an endless error body", read_json_or_fixed_error, 500, endless, { fails: fixed }],
    // The action worked: an unread reply is success whatever follows its status.
    ["an endless reply nobody reads", read_unread_or_error, 201, endless, { gives: null }],
    ["an endless reply to a call that reads none", expect_ok_or_fixed_error, 200, endless, { gives: undefined }],
  ])("%s: the stream is cancelled", async (_case, reader, status, next, outcome) => {
    const { response, cancelled } = fed(status, next);
    const read = reader(response, fixed);
    if ("fails" in outcome) await expect(read).rejects.toThrow(new Error(outcome.fails));
    else await expect(read).resolves.toBe(outcome.gives);
    await vi.waitFor(() => expect(cancelled()).toBe(true));
  });
});

describe("every reader holds the body to its request's pace", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] }));
  afterEach(() => vi.useRealTimers());

  const fixed = "Could not browse.";
  const after = (ms: number, chunk: string) => new Promise<string>((done) => setTimeout(() => done(chunk), ms));
  const pieces = ['{"folders":[],', '"files":[', record, "]", "}"];
  const above_floor = (piece: string) => piece + " ".repeat(1_500);
  // Each piece a little under the idle limit and above the floor; the whole far over a minute.
  const slow_but_steady = (at: number) => (at < pieces.length ? after(50_000, above_floor(pieces[at]!)) : "end");
  const stalls = (at: number) => (at === 0 ? pieces[0]! : "stall");
  const brace_then_spaces = (at: number) => (at === 0 ? "{" : after(3_000, " "));
  const byte_every_59_s = (at: number) => after(59_000, at === 0 ? "[" : " ");
  const steady_without_end = (at: number) => (at === 0 ? "[" : after(30_000, " ".repeat(2 * 1024)));

  it.each<[string, number, (at: number) => Promise<string> | string, { fails_at: number } | { gives: unknown }]>([
    ["a reply that stalls after its first bytes", 200, stalls, { fails_at: IDLE_LIMIT_MS }],
    ["an error reply that stalls", 500, stalls, { fails_at: IDLE_LIMIT_MS }],
    ["an opening brace, then a space every 3 s", 200, brace_then_spaces, { fails_at: RATE_WINDOW_MS }],
    ["a byte every 59 s", 200, byte_every_59_s, { fails_at: RATE_WINDOW_MS }],
    ["a reply above the floor that outlives the deadline", 200, steady_without_end, { fails_at: CALL_DEADLINE_MS }],
    ["a slow reply above the floor", 200, slow_but_steady, { gives: JSON.parse(pieces.join("")) }],
  ])("%s", async (_case, status, next, outcome) => {
    const { response, cancelled } = fed(status, next);
    let settled = false;
    const read = read_json_or_error<unknown>(response, fixed).finally(() => (settled = true));
    read.catch(() => undefined);
    if ("fails_at" in outcome) {
      await vi.advanceTimersByTimeAsync(outcome.fails_at - 1);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      await expect(read).rejects.toThrow(new Error(fixed));
      expect(cancelled()).toBe(true);
    } else {
      await vi.advanceTimersByTimeAsync(CALL_DEADLINE_MS - 1);
      await expect(read).resolves.toEqual(outcome.gives);
    }
  });
});
