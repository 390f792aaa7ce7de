// The page's only way to the application: window.sayvo, which the shell injects before any page script. Without
// it every command answers from the preview's sample dashboard.
import { createPreview } from "./preview.js";

const DEFAULT_SERVICE_URL = "http://127.0.0.1:47631";

const native = window.sayvo || null;
const preview = native ? null : createPreview();

export const serviceUrl = (native && native.serviceUrl) || DEFAULT_SERVICE_URL;
export const serviceHost = serviceUrl.replace(/^[a-z]+:\/\//, "");

// The desktop the shell runs on. The pages were designed for macOS; anything that does not say "linux" (the
// preview, an older shell) gets those texts.
export const platform = native && native.platform === "linux" ? "linux" : "macos";
export const onLinux = platform === "linux";

export function invoke(command, args) {
  return native ? native.invoke(command, args || {}) : preview(command, args || {});
}

// Commands whose failure changes nothing for the page.
export function fire(command, args) {
  return invoke(command, args).catch(() => null);
}

// Events from the application; the preview sends none.
export function listen(event, handler) {
  if (native) native.listen(event, handler);
}

// The shell times the window's opening to this moment: its screen drawn, at start and at every reopening.
export function announceShown() {
  requestAnimationFrame(() => { if (native && native.shown) native.shown(); });
}

// A command whose refusal the page shows: null once it has succeeded, else the error's text.
export async function refusal(command, args) {
  try {
    await invoke(command, args);
    return null;
  } catch (error) {
    return errorText(error);
  }
}

export function errorText(error) {
  if (typeof error === "string") return error;
  if (error && typeof error.message === "string") return error.message;
  return error === undefined || error === null ? "" : String(error);
}

export const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
