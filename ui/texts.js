// The page's language and its texts. Both tables hold the same keys; a lookup falls back to English, then to the
// key itself. On Linux a key "fooLinux" stands in for "foo" wherever it exists, so the screens ask for "foo" alone.
import { onLinux } from "./bridge.js";
import { escapeHtml } from "./markup.js";
import * as en from "./texts-en.js";
import * as ru from "./texts-ru.js";

const LANGUAGES = { en, ru };
let lang = "en";

export const language = () => lang;

export function setLanguage(next) {
  lang = next;
  document.documentElement.lang = next;
}

// The locale that dates and numbers are written in.
export const locale = () => (lang === "ru" ? "ru-RU" : "en-US");

function lookup(key) {
  const own = LANGUAGES[lang] && LANGUAGES[lang].texts[key];
  return own !== undefined ? own : en.texts[key];
}

export function text(key, vars) {
  const linux = onLinux ? lookup(key + "Linux") : undefined;
  let value = linux !== undefined ? linux : lookup(key);
  if (value === undefined) value = key;
  if (vars && typeof value === "string") {
    for (const [name, replacement] of Object.entries(vars)) value = value.split("{" + name + "}").join(String(replacement));
  }
  return value;
}

// Escaped text for markup; `markup` placeholders are inserted as given (they are our own markup).
export function html(key, vars, markup) {
  let value = escapeHtml(text(key, vars));
  for (const [name, fragment] of Object.entries(markup || {})) value = value.split("{" + name + "}").join(fragment);
  return value;
}

// A text that stands alone ("правый Alt" → "Правый Alt", "now" → "Now").
export const capitalized = (words) => words.charAt(0).toUpperCase() + words.slice(1);

// The noun that goes with n: two forms (one, many) or three (Russian: 1, 2–4, 5 and up, by the last digits).
export function countWord(n, noun) {
  const forms = (LANGUAGES[lang] || en).nouns[noun] || en.nouns[noun];
  if (forms.length === 2) return n === 1 ? forms[0] : forms[1];
  const tens = n % 100;
  const ones = n % 10;
  if (ones === 1 && tens !== 11) return forms[0];
  if (ones >= 2 && ones <= 4 && (tens < 12 || tens > 14)) return forms[1];
  return forms[2];
}
