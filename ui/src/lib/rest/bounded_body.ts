// Reading a reply's body held to a size and to the request's pace, as it arrives: a body that is
// endless, padded far past any real reply, stalled or trickling is cancelled instead of read
// whole into the page's memory or waited on forever.
import { NoProgressError, RequestPace, pace_of } from "./request_pace";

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

// Replies whose body the window refused at their headers: they read as failed, never as empty.
const refused = new WeakSet<Response>();

export function refuse_body(response: Response): void {
  refused.add(response);
}

// The body as text while it holds at most `most` bytes and keeps its pace; null, its stream
// cancelled, once it holds more or falls behind. A response that no request of ours started (a
// test's) is paced from its first read.
export async function text_within(response: Response, most: number): Promise<string | null> {
  if (refused.has(response)) return null;
  if (response.body === null) return "";
  const reader = response.body.getReader();
  const pace = pace_of(response) ?? new RequestPace(() => cancel(reader));
  const chunks: Uint8Array[] = [];
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await pace.hold(reader.read());
      if (done) break;
      pace.moved(value.byteLength);
      total += value.byteLength;
      if (total > most) {
        cancel(reader);
        return null;
      }
      chunks.push(value);
    }
  } catch (error) {
    if (error instanceof NoProgressError) {
      cancel(reader);
      return null;
    }
    throw error;
  } finally {
    pace.end();
  }
  return new TextDecoder().decode(joined(chunks, total));
}

// A body nobody reads is cancelled, not left to arrive: an endless one would otherwise keep the
// connection and pile up in memory.
export function discard_body(response: Response): void {
  pace_of(response)?.end();
  response.body?.cancel().catch(() => undefined);
}
