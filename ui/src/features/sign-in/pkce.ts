// PKCE (RFC 7636, S256) and the state value of the browser sign-in.

// Unpadded base64url (RFC 4648, section 5).
export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function random_base64url(length: number): string {
  const bytes = new Uint8Array(length);
  crypto.getRandomValues(bytes);
  return base64url(bytes);
}

export function make_code_verifier(): string {
  return random_base64url(32);
}

export function make_state(): string {
  return random_base64url(16);
}

export async function code_challenge(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}
