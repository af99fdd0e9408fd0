// The page's end of the host channel, injected into the window's top frame before any page
// script runs. Calls go out as {key, id, cmd, args}; the host answers through _settle and
// delivers events through _emit.
(() => {
  "use strict";
  const key = "__LUMEN_CHANNEL_KEY__";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ipc;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  const encodeArgs = (args) => {
    if (args instanceof ArrayBuffer) return { raw: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) return { raw: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    return { args: args === undefined ? {} : args };
  };

  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      try {
        channel.postMessage(JSON.stringify({ key, id, cmd, ...encodeArgs(args) }));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });

  const settle = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  };

  const emit = (event, payload) => {
    for (const listener of Array.from(listeners.values())) {
      if (listener.event !== event) continue;
      try {
        listener.handler({ event, id: listener.eventId, payload });
      } catch (error) {
        console.error("event listener failed", error);
      }
    }
  };

  const listen = async (event, handler) => {
    const handlerId = nextId++;
    const listener = { event, handler, eventId: 0 };
    listeners.set(handlerId, listener);
    try {
      listener.eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: handlerId });
    } catch (error) {
      listeners.delete(handlerId);
      throw error;
    }
    return () => {
      if (!listeners.delete(handlerId)) return;
      invoke("plugin:event|unlisten", { event, eventId: listener.eventId }).catch(() => undefined);
    };
  };

  Object.defineProperty(window, "__lumen", {
    value: Object.freeze({ invoke, listen, label: "main", _settle: settle, _emit: emit }),
    writable: false,
    configurable: false,
  });
})();
