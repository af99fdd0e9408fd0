// Turning a reply into a value or an error carrying the text the user sees. Each endpoint uses
// exactly one reader; the fixed text is the endpoint's own.

function is_ok(response: Response): boolean {
  return response.status >= 200 && response.status < 300;
}

// Only a text is a message: anything else would reach the user as "[object Object]".
function server_message(body: unknown): string | null {
  if (body === null || typeof body !== "object") return null;
  const message = (body as { message?: unknown }).message;
  const first: unknown = Array.isArray(message) ? message[0] : message;
  return typeof first === "string" && first !== "" ? first : null;
}

async function error_from_body(response: Response, fixed: string): Promise<Error> {
  try {
    return new Error(server_message(JSON.parse(await response.text())) ?? fixed);
  } catch {
    return new Error(fixed);
  }
}

// R: the server's own message when it gives one.
export async function read_json_or_error<T>(response: Response, fixed: string): Promise<T> {
  if (is_ok(response)) return (await response.json()) as T;
  throw await error_from_body(response, fixed);
}

// The body as text while it holds at most `most` bytes; null, its reading stopped, once it holds more.
async function text_within(response: Response, most: number): Promise<string | null> {
  if (response.body === null) return "";
  const reader = response.body.getReader();
  const chunks: Uint8Array[] = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > most) {
      await reader.cancel().catch(() => undefined);
      return null;
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

// R for a reply held to `most` bytes as it arrives: one far larger than any real reply (a page
// of a million changes) fails with the fixed text before it is read whole into memory.
export function read_json_within<T>(most: number): (response: Response, fixed: string) => Promise<T> {
  return async (response, fixed) => {
    if (!is_ok(response)) throw await error_from_body(response, fixed);
    const text = await text_within(response, most);
    if (text === null) throw new Error(fixed);
    return JSON.parse(text) as T;
  };
}

// F: always the fixed text; the error body is not read.
export async function read_json_or_fixed_error<T>(response: Response, fixed: string): Promise<T> {
  if (is_ok(response)) return (await response.json()) as T;
  throw new Error(fixed);
}

// K: success carries nothing.
export async function expect_ok_or_fixed_error(response: Response, fixed: string): Promise<void> {
  if (!is_ok(response)) throw new Error(fixed);
}

// For replies nobody reads: any 2xx is success, whatever its body (none, 204, not JSON), so an
// action that worked is never reported as failed (and never invites a second attempt).
async function parse_if_json(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch {
    return null;
  }
}

export async function read_unread_or_error(response: Response, fixed: string): Promise<unknown> {
  if (is_ok(response)) return parse_if_json(response);
  throw await error_from_body(response, fixed);
}

export async function read_unread_or_fixed_error(response: Response, fixed: string): Promise<unknown> {
  if (is_ok(response)) return parse_if_json(response);
  throw new Error(fixed);
}
