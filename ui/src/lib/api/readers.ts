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
