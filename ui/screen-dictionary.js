// The personal dictionary: words the cleanup should always spell right. Locked while cleanup is off.
import { invoke } from "./bridge.js";
import { $, escapeHtml, focusLater, icon } from "./markup.js";
import { go } from "./router.js";
import { session, updateSession } from "./state.js";
import { countWord, html } from "./texts.js";

const dictionary = () => (Array.isArray(session().dictionary) ? session().dictionary : []);
// Each save shows its list at once; only the newest save's reply may replace it, so a slow answer to an earlier
// save never brings back a list without the words added since.
let saves = 0;

function saveDictionary(words) {
  const save = ++saves;
  updateSession({ dictionary: words });
  renderWordList();
  invoke("dict_set", { words }).then((reply) => {
    if (save !== saves) return;
    if (Array.isArray(reply)) updateSession({ dictionary: reply });
    renderWordList();
  }, () => null);
}

function addWord(input) {
  const word = input.value.trim();
  if (word !== "") {
    const lower = word.toLowerCase();
    const words = dictionary();
    if (!words.some((existing) => String(existing).toLowerCase() === lower)) saveDictionary([word, ...words]);
  }
  input.value = "";
  input.focus();
}

function removeWord(word) {
  saveDictionary(dictionary().filter((existing) => existing !== word));
}

function renderWordList() {
  const list = $("dict-list");
  if (!list) return;
  const words = dictionary();
  if (words.length === 0) {
    list.innerHTML = `<div class="empty">${icon("book")}<p>${html("dictEmpty")}</p></div>`;
    return;
  }
  const chips = words.map((word, index) =>
    `<span class="chip"><span class="chip-text">${escapeHtml(word)}</span>` +
    `<button type="button" class="chip-remove" data-index="${index}" aria-label="× ${escapeHtml(word)}">${icon("cross")}</button></span>`,
  ).join("");
  list.innerHTML = `<div class="chips">${chips}</div>
    <div class="dict-footer"><span class="note">${html("dictNote")}</span>` +
    `<span class="count">${words.length} ${escapeHtml(countWord(words.length, "words"))}</span></div>`;
  for (const button of list.querySelectorAll(".chip-remove")) {
    button.addEventListener("click", () => removeWord(words[Number(button.dataset.index)]));
  }
}

export const dictionaryScreen = {
  name: "dictionary",
  markup() {
    const head = `<h1>${html("dictTitle")}</h1><p class="sub">${html("dictSub")}</p>`;
    if (session().polish === false) {
      return `${head}<div class="callout locked">${icon("book")}<p>${html("dictLocked")}</p>
        <small>${html("dictEnableHint")}</small>
        <button type="button" class="primary" id="dict-enable">${html("dictEnable")}</button></div>`;
    }
    return `${head}<div class="add-row">
        <input id="dict-input" type="text" maxlength="60" placeholder="${html("dictPh")}" spellcheck="false"
          autocomplete="off" autocapitalize="off" autocorrect="off">
        <button type="button" class="primary square" id="dict-add" aria-label="+">${icon("plus")}</button></div>
      <div id="dict-list" class="card word-list"></div>`;
  },
  bind() {
    if (session().polish === false) {
      $("dict-enable").addEventListener("click", () => go("settings"));
      return;
    }
    const input = $("dict-input");
    $("dict-add").addEventListener("click", () => addWord(input));
    input.addEventListener("keydown", (event) => {
      if (event.key === "Enter" && !event.isComposing) {
        event.preventDefault();
        addWord(input);
      }
    });
    renderWordList();
    focusLater(input, 90);
  },
};
