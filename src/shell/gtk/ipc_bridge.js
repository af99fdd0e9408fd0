// The page's end of the host channel, injected into the top frame of the app's own pages
// before any page script runs. It first asks the host for this page load's key and number
// (the host hands them to the first asker of a load only, which is this script); calls then
// go out as {key, id, cmd, args}. The host answers through _settle and delivers events
// through _emit, both tagged with the load number, so nothing meant for an earlier load of
// the page settles or reaches this one.
(() => {
  "use strict";
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.ipc;
  const pending = new Map();
  const listeners = new Map(); // by the host's listener id
  const waiting = []; // calls made before the host handed out the key
  let nextId = 1;
  let key = null;
  let load = null;
  let closed = null; // why the host refused to open the channel

  const release = () => {
    for (const post of waiting.splice(0)) post();
  };
  handlers.ipc_open.postMessage(null).then(
    (grant) => {
      key = grant.key;
      load = grant.load;
      release();
    },
    (error) => {
      closed = String((error && error.message) || error);
      release();
    },
  );

  const encodeArgs = (args) => {
    if (args instanceof ArrayBuffer) return { raw: Array.from(new Uint8Array(args)) };
    if (ArrayBuffer.isView(args)) return { raw: Array.from(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) };
    return { args: args === undefined ? {} : args };
  };

  const invoke = (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const body = encodeArgs(args);
      pending.set(id, { resolve, reject });
      const post = () => {
        try {
          if (closed !== null) throw closed;
          channel.postMessage(JSON.stringify({ key, id, cmd, ...body }));
        } catch (error) {
          pending.delete(id);
          reject(String(error));
        }
      };
      if (key === null && closed === null) waiting.push(post);
      else post();
    });

  const settle = (forLoad, id, ok, value) => {
    const call = forLoad === load ? pending.get(id) : undefined;
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  };

  const emit = (forLoad, event, payload, ids) => {
    if (forLoad !== load) return;
    for (const id of ids) {
      const listener = listeners.get(id);
      if (!listener || listener.event !== event) continue;
      try {
        listener.handler({ event, id, payload });
      } catch (error) {
        console.error("event listener failed", error);
      }
    }
  };

  const listen = async (event, handler) => {
    const eventId = await invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: nextId++ });
    listeners.set(eventId, { event, handler });
    return () => {
      if (!listeners.delete(eventId)) return;
      invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
    };
  };

  Object.defineProperty(window, "__lumen", {
    value: Object.freeze({ invoke, listen, label: "main", _settle: settle, _emit: emit }),
    writable: false,
    configurable: false,
  });
})();
