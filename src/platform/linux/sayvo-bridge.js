// Injected before any page script: the pages' only way to the application.
//   window.sayvo.invoke(command, args) → Promise of the command's result; rejects with its error text.
//   window.sayvo.listen(event, handler) → unlisten function; handler receives the payload.
//   window.sayvo.shown() → tells the application the page has drawn its first screen.
//   window.sayvo.serviceUrl → the service this build talks to.
//   window.sayvo.platform → "linux": the pages pick this desktop's words and keys.
// A left press on an element marked data-drag-region (outside its controls) moves the window: our windows have
// no system title bar.
// Without a compositing manager the root element carries data-compositor="none" and the bridge reports the
// outline of the elements marked data-window-shape, to which the application cuts the window (transparent
// pixels would show black).
(function () {
  "use strict";
  const handler = window.webkit.messageHandlers.sayvo;
  // Every message carries this launch's key, which only this closure holds: a frame of another origin that
  // reaches the handler cannot speak for the page.
  const key = "__SAYVO_BRIDGE_KEY__";
  const channel = { postMessage: (message) => handler.postMessage(Object.assign({ key }, message)) };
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

  let composited = "__SAYVO_COMPOSITED__";
  let reportedShape = "";
  let shapeQueued = false;

  function reportShape() {
    shapeQueued = false;
    if (composited || !document.documentElement) return;
    const rectangles = [];
    for (const element of document.querySelectorAll("[data-window-shape]")) {
      const box = element.getBoundingClientRect();
      if (box.width <= 0 || box.height <= 0) continue;
      const radius = parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0;
      rectangles.push({ x: box.left, y: box.top, width: box.width, height: box.height, radius });
    }
    const text = JSON.stringify(rectangles);
    if (text === reportedShape) return;
    reportedShape = text;
    channel.postMessage({ shape: rectangles, page: location.pathname }).catch(() => {});
  }

  function queueShape() {
    if (composited || shapeQueued) return;
    shapeQueued = true;
    requestAnimationFrame(reportShape);
  }

  function markCompositor() {
    if (!document.documentElement) return;
    if (composited) delete document.documentElement.dataset.compositor;
    else document.documentElement.dataset.compositor = "none";
  }

  // The application tells the page when a compositing manager starts or stops.
  function setComposited(value) {
    composited = Boolean(value);
    reportedShape = "";
    markCompositor();
    queueShape();
  }

  markCompositor();
  document.addEventListener("DOMContentLoaded", () => {
    markCompositor();
    queueShape();
    new MutationObserver(queueShape).observe(document.documentElement, {
      attributes: true, subtree: true, attributeFilter: ["class", "hidden", "data-reason"],
    });
  });
  window.addEventListener("resize", queueShape);
  document.addEventListener("transitionend", queueShape, true);

  const serviceUrl = "__SAYVO_SERVICE_URL__";
  const platform = "linux";
  Object.defineProperty(window, "sayvo", { value: Object.freeze({ invoke, listen, shown, serviceUrl, platform }) });
  Object.defineProperty(window, "__sayvoDeliver", { value: deliver });
  Object.defineProperty(window, "__sayvoSetComposited", { value: setComposited });
})();
