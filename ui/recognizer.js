// What the recognition service says about itself ({engine, languages, local}), as the overview's badge and the
// settings' model row show it. A service that does not say gets the designed texts.
import { invoke, isObject } from "./bridge.js";
import { language, text } from "./texts.js";

// undefined until asked; null when the service did not say.
let known;

export const knownRecognizer = () => known;

export async function loadRecognizer() {
  let info = null;
  try {
    const reply = await invoke("recognizer_info");
    if (isObject(reply)) info = reply;
  } catch {
    // Said nothing: the designed texts stay.
  }
  known = info;
  return info;
}

function languageCodes(info) {
  const list = Array.isArray(info.languages) ? info.languages : [];
  return list.filter((code) => typeof code === "string" && code.trim() !== "").map((code) => code.trim());
}

// The language's own name in the page's language; a code the browser does not know stays a code.
function languageName(code) {
  try {
    return new Intl.DisplayNames([language()], { type: "language" }).of(code) || code;
  } catch {
    return code;
  }
}

// "EN", "RU + EN"; empty when the service names no language.
export function recognizerBadge(info) {
  if (!info) return "RU + EN";
  const codes = languageCodes(info).map((code) => code.split(/[-_]/)[0].toUpperCase());
  return Array.from(new Set(codes)).join(" + ");
}

// Where and in what languages dictation is recognised: "English, on this computer", or a remote engine's name.
export function recognizerSummary(info) {
  if (!info) return text("setDictModelSub");
  if (info.local === true) {
    const names = languageCodes(info).map(languageName).join(" + ");
    if (names === "") return text("setModelLocalOnly");
    return text("setModelLocal", { languages: names.charAt(0).toUpperCase() + names.slice(1) });
  }
  const engine = typeof info.engine === "string" ? info.engine.trim() : "";
  return engine === "" ? text("setDictModelSub") : engine;
}
