// Injected before any page script: the pages' only way to the application.
//   window.sayvo.invoke(command, args) → Promise of the command's result; rejects with its error text.
//   window.sayvo.listen(event, handler) → unlisten function; handler receives the payload.
(function () {
  "use strict";
  const channel = window.webkit.messageHandlers.sayvo;
  const listeners = new Map();

  function invoke(command, args) {
    const message = { command: String(command), args: args === undefined ? {} : args };
    // Results travel as JSON text, so objects keep the member order the application gave them.
    return channel.postMessage(message).then(
      (text) => JSON.parse(text),
      (error) => {
        throw error && typeof error.message === "string" ? error.message : String(error);
      });
  }

  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return () => listeners.get(name).delete(handler);
  }

  function deliver(event, payload) {
    for (const handler of Array.from(listeners.get(event) || [])) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, "sayvo", { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, "__sayvoDeliver", { value: deliver });
})();
