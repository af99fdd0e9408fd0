// The page's side of the host channel. The host injects `window.__lumen` into the window's
// top frame before any page script runs; outside the app (a plain browser) it is missing.

export interface HostEvent<T> {
  event: string;
  id: number;
  payload: T;
}

interface LumenBridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent<unknown>) => void): Promise<() => void>;
  label: string;
}

declare global {
  interface Window {
    __lumen?: LumenBridge;
  }
}

function bridge(): LumenBridge {
  const found = window.__lumen;
  if (!found) throw "The host is not reachable from this page.";
  return found;
}

// Calls a host command; a failed command rejects with one plain text.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// Subscribes to a host event whatever its target; resolves to the unsubscribe function.
export function listen<T>(event: string, handler: (event: HostEvent<T>) => void): Promise<() => void> {
  try {
    return bridge().listen(event, handler as (event: HostEvent<unknown>) => void);
  } catch (error) {
    return Promise.reject(error);
  }
}

export function windowLabel(): string {
  return window.__lumen?.label ?? "main";
}
