// Sheets: one at a time in the modal container.
import { $, icon } from "./markup.js";

// Returns the sheet; its close button is left for the caller to wire.
export function openSheet(markup) {
  const modal = $("modal");
  modal.innerHTML = `<div class="sheet" role="dialog" aria-modal="true">
      <button type="button" class="sheet-close" aria-label="Close">${icon("cross")}</button>${markup}</div>`;
  modal.hidden = false;
  return modal.firstElementChild;
}

// Closes `sheet` if it is still the one shown (any sheet when none is named).
export function closeSheet(sheet) {
  const modal = $("modal");
  if (sheet && modal.firstElementChild !== sheet) return;
  modal.innerHTML = "";
  modal.hidden = true;
}
