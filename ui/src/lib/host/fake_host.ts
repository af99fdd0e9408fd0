// A stand-in for the host's end of the channel, for tests: answers commands from handlers,
// records every call, and delivers events on demand. Not part of the app's bundle.
import type { HostEvent } from "../shell";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeHost {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload: unknown): void;
  calls_of(cmd: string): Record<string, unknown>[];
  uninstall(): void;
}

// A handler that refuses as the host does: the command rejects with plain text.
export const refuse: Handler = () => {
  throw "host refused";
};

// A handler that throws makes the command reject with the thrown value, as the host rejects with
// plain text. Commands without a handler answer null.
export function install_fake_host(handlers: Record<string, Handler> = {}): FakeHost {
  const listeners: { event: string; handler: (event: HostEvent<unknown>) => void }[] = [];
  const host: FakeHost = {
    calls: [],
    handlers,
    emit(event, payload) {
      for (const listener of listeners.filter((entry) => entry.event === event)) {
        listener.handler({ event, id: 1, payload });
      }
    },
    calls_of(cmd) {
      return host.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
    uninstall() {
      delete (window as { __lumen?: unknown }).__lumen;
    },
  };
  const invoke = async (cmd: string, args: unknown = {}): Promise<unknown> => {
    const named = args as Record<string, unknown>;
    host.calls.push({ cmd, args: named });
    const handler = host.handlers[cmd];
    return handler ? handler(named) : null;
  };
  const listen = async (event: string, handler: (event: HostEvent<unknown>) => void): Promise<() => void> => {
    const entry = { event, handler };
    listeners.push(entry);
    return () => {
      const index = listeners.indexOf(entry);
      if (index >= 0) listeners.splice(index, 1);
    };
  };
  Object.defineProperty(window, "__lumen", { value: { invoke, listen, label: "main" }, configurable: true, writable: true });
  return host;
}

// Lets every pending reply and its follow-up work run.
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}
