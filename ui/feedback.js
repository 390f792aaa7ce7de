// The feedback sheet: stars, then tags and a comment chosen by how high the rating is.
import { fire } from "./bridge.js";
import { $, escapeHtml, icon } from "./markup.js";
import { closeSheet, openSheet } from "./sheets.js";
import { session } from "./state.js";
import { html, text } from "./texts.js";

const OFFER_AFTER_MS = 700;
const THANKS_FOR_MS = 1400;

let offered = false;

// Offered once per page life, when the application says feedback is due.
export function maybeFeedback() {
  if (session().feedbackDue !== true || offered) return;
  offered = true;
  setTimeout(openFeedbackSheet, OFFER_AFTER_MS);
}

// Signing out by the button starts a new page life for the offer.
export function resetFeedbackOffer() {
  offered = false;
}

function feedbackBand(rating) {
  if (rating >= 4) return { prompt: "fbPromptHigh", tags: "tagsHigh" };
  if (rating === 3) return { prompt: "fbPromptMid", tags: "tagsMid" };
  return { prompt: "fbPromptLow", tags: "tagsLow" };
}

function openFeedbackSheet() {
  let stars = "";
  for (let n = 1; n <= 5; n += 1) {
    stars += `<button type="button" class="star" data-star="${n}" aria-label="${n}">${icon("star")}</button>`;
  }
  const sheet = openSheet(`<div class="fb-body"><h2>${html("fbTitle")}</h2><p class="sub">${html("fbSub")}</p>
    <div class="stars">${stars}</div><div class="fb-detail" hidden></div></div>`);
  const state = { rating: 0, tags: [], sent: false };
  const starButtons = Array.from(sheet.querySelectorAll(".star"));
  const light = (upTo) => starButtons.forEach((star, index) => star.classList.toggle("lit", index < upTo));
  const detail = sheet.querySelector(".fb-detail");

  sheet.querySelector(".sheet-close").addEventListener("click", () => {
    closeSheet(sheet);
    if (!state.sent) fire("feedback_dismiss");
  });
  for (const star of starButtons) {
    const n = Number(star.dataset.star);
    star.addEventListener("mouseenter", () => light(n));
    star.addEventListener("mouseleave", () => light(state.rating));
    star.addEventListener("click", () => {
      state.rating = n;
      state.tags = [];
      light(n);
      showDetail(sheet, detail, state);
    });
  }
  sheet.querySelector(".stars").addEventListener("mouseleave", () => light(state.rating));
}

function showDetail(sheet, area, current) {
  const band = feedbackBand(current.rating);
  const tags = text(band.tags);
  area.innerHTML = `<p class="fb-prompt">${html(band.prompt)}</p>
    <div class="tags">${tags.map((tag, index) => `<button type="button" class="tag" data-tag="${index}" aria-pressed="false">${escapeHtml(tag)}</button>`).join("")}</div>
    <textarea id="fb-comment" rows="3" maxlength="500" placeholder="${html("fbCommentPh")}"></textarea>
    <button type="button" class="primary wide" id="fb-submit">${html("fbSubmit")}</button>`;
  area.hidden = false;
  area.classList.remove("open");
  void area.offsetWidth;  // restart the opening transition
  area.classList.add("open");
  for (const button of area.querySelectorAll(".tag")) {
    const tag = tags[Number(button.dataset.tag)];
    button.addEventListener("click", () => {
      const at = current.tags.indexOf(tag);
      if (at >= 0) current.tags.splice(at, 1);
      else current.tags.push(tag);
      button.setAttribute("aria-pressed", String(at < 0));
    });
  }
  $("fb-submit").addEventListener("click", () => {
    current.sent = true;
    fire("submit_feedback", { rating: current.rating, tags: current.tags.slice(), comment: $("fb-comment").value });
    sheet.querySelector(".fb-body").innerHTML = `<div class="fb-thanks"><div class="party" aria-hidden="true">🎉</div>` +
      `<h2>${html("fbThanks")}</h2><p class="sub">${html("fbThanksSub")}</p></div>`;
    setTimeout(() => closeSheet(sheet), THANKS_FOR_MS);
  });
}
