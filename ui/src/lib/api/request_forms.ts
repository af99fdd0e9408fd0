// How endpoint functions shape a request. Absent optional values are left out of bodies and
// queries alike, so the service never sees an empty placeholder.

export function json_init(method: string, value: Record<string, unknown>): RequestInit {
  return {
    method,
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(without_absent(value)),
  };
}

function without_absent(value: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(value).filter(([, entry]) => entry !== undefined));
}

// A path under the API base, built only by api_path: every segment is encoded, so an id can
// never add a segment, a query or a fragment of its own. Endpoint calls accept nothing else.
export type ApiPath = string & { readonly __api_path: unique symbol };

type QueryValue = string | number | null | undefined;

export function api_path(segments: readonly string[], query: Record<string, QueryValue> = {}): ApiPath {
  const path = segments.map((segment) => `/${encodeURIComponent(segment)}`).join("");
  const parts = Object.entries(query)
    .filter(([, value]) => value !== undefined && value !== null)
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(String(value))}`);
  return (parts.length === 0 ? path : `${path}?${parts.join("&")}`) as ApiPath;
}
