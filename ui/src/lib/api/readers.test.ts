import { describe, expect, it } from "vitest";
import { read_json_within } from "./readers";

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
