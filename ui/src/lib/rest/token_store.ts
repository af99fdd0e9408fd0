import { token_get, token_set, token_clear } from "../host/bridge";

// The sign-in token lives in the host's credential store and in this page's memory, never in
// local storage: a token the store refuses lasts for this run only.
export interface TokenStore {
  get(): string | null;
  set(token: string): void;
  clear(): void;
}

// Where older builds kept the token in plain text; read once at start to move it, then removed.
export const LEGACY_TOKEN_KEY = "lh:token";

// The store until init_token_store runs: memory only.
export class MemoryTokenStore implements TokenStore {
  private token: string | null = null;
  get(): string | null {
    return this.token;
  }
  set(token: string): void {
    this.token = token;
  }
  clear(): void {
    this.token = null;
  }
}

export class HostTokenStore implements TokenStore {
  private token: string | null;
  constructor(token: string | null = null) {
    this.token = token;
  }
  get(): string | null {
    return this.token;
  }
  set(token: string): void {
    this.token = token;
    void token_set(token).then((kept) => {
      if (!kept && this.token === token) not_kept_listener?.();
    });
  }
  clear(): void {
    this.token = null;
    void token_clear();
    remove_legacy_token();
  }
}

let active: TokenStore = new MemoryTokenStore();

// Told when the credential store refuses the current token, so the user can learn that this
// sign-in lasts only until the app closes.
let not_kept_listener: (() => void) | null = null;

export function on_token_not_kept(listener: (() => void) | null): void {
  not_kept_listener = listener;
}

export function token_store(): TokenStore {
  return active;
}

export function set_token_store(store: TokenStore): void {
  active = store;
}

export function get_token(): string | null {
  return active.get();
}

export function clear_token(): void {
  active.clear();
}

function read_legacy_token(): string | null {
  try {
    return localStorage.getItem(LEGACY_TOKEN_KEY);
  } catch {
    return null;
  }
}

function remove_legacy_token(): void {
  try {
    localStorage.removeItem(LEGACY_TOKEN_KEY);
  } catch {
    // Storage that cannot be written holds nothing to remove either.
  }
}

export async function init_token_store(): Promise<void> {
  const stored = await token_get();
  const legacy = read_legacy_token();
  const store = new HostTokenStore(stored || null);
  if (legacy !== null) remove_legacy_token();
  if (!stored && legacy) store.set(legacy);
  set_token_store(store);
}
