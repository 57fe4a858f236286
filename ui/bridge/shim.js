// The page side of the command bridge. The shell injects this file into every page
// before the page's own scripts run, followed by a call with the window's label:
//
//     <this file>("main");
//
// It defines `window.__duskwatch`, which the shared page script `base` builds on:
//
//   invoke(name, args)      a program command ("get_status") or a shell operation
//                           ("window.set_size"); resolves with the reply's value or
//                           rejects with the error's plain text.
//   registerCallback(fn)    keeps `fn` under a number the native side can call back;
//   unregisterCallback(id)  event listeners and progress channels are callbacks.
//   runCallback(id, value)  how the native side calls one back.
//   label                   the window's label, for the window operations' arguments.
//
// Transport: the native side registers the script message handler "duskwatch" with
// reply. A call posts {cmd, args} with `args` as JSON text, and accept: "gzip" where the
// page can unpack gzip; the reply is the JSON text
// {"ok": true, "value": ...} or {"ok": false, "error": "..."}; for a large value a shell
// may reply {"ok": true, "fetch": path}, a one-shot resource of its own scheme that
// holds the value's JSON text, or {"ok": true, "fetch": path, "encoding": "gzip"} for
// that text gzipped.
// The native side takes the calling window's label from the web view the message came
// from, never from the message.
//
// Events: "event.listen" {event, target: "any", handler} answers a subscription number;
// for each event sent to the pages the native side calls
// runCallback(handler, {event, id: <subscription>, payload}) for every subscription to
// that name; "event.unlisten" {event, id} ends one. The window operations take the page's
// own label: "window.set_size" {label, size: {width, height}} (logical pixels),
// "window.hide" {label}, "window.close" {label}.
(function installDuskwatchBridge(windowLabel) {
  "use strict";
  if (window.__duskwatch) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.duskwatch;
  const post = handler ? handler.postMessage.bind(handler) : null;
  const callbacks = new Map();
  let nextCallback = 1;
  // Taken before the page's scripts run, which cannot replace it for the bridge.
  const pageFetch = typeof window.fetch === "function" ? window.fetch.bind(window) : null;
  const Unpacker = typeof window.DecompressionStream === "function" ? window.DecompressionStream : null;
  const PageResponse = typeof window.Response === "function" ? window.Response : null;
  const unreadable = "The program sent an unreadable reply";

  // A large value waits as a one-shot resource of the page's own scheme.
  function fetchedValue(path, encoding) {
    if (!pageFetch) return Promise.reject(unreadable);
    const gzipped = encoding === "gzip" && Unpacker !== null && PageResponse !== null;
    if (encoding !== undefined && !gzipped) return Promise.reject(unreadable);
    return pageFetch(path, { cache: "no-store" })
      .then((response) => {
        if (!response.ok) throw unreadable;
        return gzipped ? new PageResponse(response.body.pipeThrough(new Unpacker("gzip"))).json() : response.json();
      })
      .then(
        (value) => (value === undefined ? null : value),
        () => {
          throw unreadable;
        },
      );
  }

  function decodeReply(text) {
    let reply;
    try {
      reply = JSON.parse(text);
    } catch (e) {
      throw unreadable;
    }
    if (reply && reply.ok === true && typeof reply.fetch === "string") return fetchedValue(reply.fetch, reply.encoding);
    if (reply && reply.ok === true) return reply.value === undefined ? null : reply.value;
    throw reply && typeof reply.error === "string" ? reply.error : unreadable;
  }

  function invoke(cmd, args) {
    if (!post) return Promise.reject("The command bridge is not available");
    let argsJson;
    try {
      argsJson = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    const message = { cmd: String(cmd), args: argsJson };
    if (Unpacker && PageResponse) message.accept = "gzip";
    return Promise.resolve(post(message)).then(decodeReply);
  }

  function registerCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, value) {
    const entry = callbacks.get(id);
    if (!entry) return false;
    if (entry.once) callbacks.delete(id);
    entry.fn(value);
    return true;
  }

  Object.defineProperty(window, "__duskwatch", {
    value: Object.freeze({ invoke, registerCallback, unregisterCallback, runCallback, label: String(windowLabel) }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})
