// Injected before any page script: the pages' only way to the application.
//   window.sayvo.invoke(command, args) → Promise of the command's result; rejects with its error text.
//   window.sayvo.listen(event, handler) → unlisten function; handler receives the payload.
//   window.sayvo.shown() → tells the application the page has drawn its first screen.
//   window.sayvo.serviceUrl → the service this build talks to.
// A left press on an element marked data-drag-region (outside its controls) moves the window: our windows have
// no system title bar.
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

  document.addEventListener("mousedown", (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (!event.target.closest("[data-drag-region]") || event.target.closest("button, a, input, textarea")) return;
    event.preventDefault();
    channel.postMessage({ drag: true }).catch(() => {});
  }, true);

  // The page has drawn its first screen.
  function shown() {
    channel.postMessage({ shown: true }).catch(() => {});
  }

  const serviceUrl = "__SAYVO_SERVICE_URL__";
  Object.defineProperty(window, "sayvo", { value: Object.freeze({ invoke, listen, shown, serviceUrl }) });
  Object.defineProperty(window, "__sayvoDeliver", { value: deliver });
})();
