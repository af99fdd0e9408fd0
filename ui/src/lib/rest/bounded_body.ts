// Reading a reply's body held to a size and to the idle limit, as it arrives: a body that is
// endless, padded far past any real reply, or stalled is cancelled instead of read whole into
// the page's memory or waited on forever.
import { NoProgressError, within_idle_limit } from "./idle_limit";

function cancel(reader: ReadableStreamDefaultReader<Uint8Array>): void {
  reader.cancel().catch(() => undefined);
}

function joined(chunks: Uint8Array[], total: number): Uint8Array {
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return bytes;
}

// The body as text while it holds at most `most` bytes and keeps moving; null, its stream
// cancelled, once it holds more or stalls.
export async function text_within(response: Response, most: number): Promise<string | null> {
  if (response.body === null) return "";
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await within_idle_limit(reader.read(), () => cancel(reader));
      if (done) break;
      total += value.byteLength;
      if (total > most) {
        cancel(reader);
        return null;
      }
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof NoProgressError) return null;
    throw error;
  }
  return new TextDecoder().decode(joined(chunks, total));
}

// A body nobody reads is cancelled, not left to arrive: an endless one would otherwise keep the
// connection and pile up in memory.
export function discard_body(response: Response): void {
  response.body?.cancel().catch(() => undefined);
}
