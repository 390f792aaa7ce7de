// Support tickets: the list on the settings screen and the sheet that writes a new one.
import { invoke, isObject } from "./bridge.js";
import { $, escapeHtml, focusLater } from "./markup.js";
import { currentRoute } from "./router.js";
import { closeSheet, openSheet } from "./sheets.js";
import { html, locale } from "./texts.js";

const TICKET_STATUS = {
  open: "ticketStatusOpen", in_progress: "ticketStatusInProgress", resolved: "ticketStatusResolved",
  closed: "ticketStatusClosed",
};

// The last list loaded, kept across visits to settings until sign-out.
let tickets = null;
let loading = false;

export function forgetTickets() {
  tickets = null;
}

function ticketDate(createdAt) {
  if (typeof createdAt !== "number" || !Number.isFinite(createdAt)) return "";
  return new Intl.DateTimeFormat(locale(), { month: "short", day: "numeric" }).format(new Date(createdAt * 1000));
}

function ticketRow(ticket) {
  const status = isObject(ticket) ? ticket.status : undefined;
  const label = TICKET_STATUS[status] || "ticketStatusOpen";
  const done = status === "resolved" || status === "closed";
  return `<div class="ticket"><div class="ticket-text"><b>${escapeHtml(ticket && ticket.subject)}</b>` +
    `<small>${escapeHtml(ticketDate(ticket && ticket.created_at))}</small></div>` +
    `<span class="pill ${done ? "success" : "gold"}">${html(label)}</span></div>`;
}

export function renderTickets() {
  const list = $("ticket-list");
  if (!list) return;
  if (loading) list.innerHTML = '<p class="muted">…</p>';
  else if (!tickets || tickets.length === 0) list.innerHTML = `<p class="muted">${html("ticketEmpty")}</p>`;
  else list.innerHTML = tickets.map(ticketRow).join("");
}

export async function loadTickets() {
  loading = true;
  renderTickets();
  let loaded = [];
  try {
    const reply = await invoke("list_tickets");
    if (isObject(reply) && Array.isArray(reply.tickets)) loaded = reply.tickets;
  } catch {
    // Shown as an empty list.
  }
  tickets = loaded;
  loading = false;
  if (currentRoute() === "settings") renderTickets();
}

export function openTicketSheet() {
  const sheet = openSheet(`<h2>${html("ticketNew")}</h2>
    <label class="field"><span>${html("ticketSubject")}</span>
      <input id="ticket-subject" type="text" maxlength="200" placeholder="${html("ticketSubject")}"></label>
    <label class="field"><span>${html("ticketMessage")}</span>
      <textarea id="ticket-message" rows="4" maxlength="4000" placeholder="${html("ticketMessage")}"></textarea></label>
    <p id="ticket-error" class="form-error" hidden>${html("ticketErr")}</p>
    <button type="button" class="primary wide" id="ticket-send">${html("ticketSend")}</button>`);
  sheet.querySelector(".sheet-close").addEventListener("click", () => closeSheet(sheet));
  const send = $("ticket-send");
  send.addEventListener("click", async () => {
    const subject = $("ticket-subject").value.trim();
    const message = $("ticket-message").value.trim();
    if (subject === "" || message === "" || send.disabled) return;
    send.disabled = true;  // one ticket per click, however slow the service
    try {
      await invoke("create_ticket", { subject, message });
      closeSheet(sheet);
      loadTickets();
    } catch {
      send.disabled = false;
      $("ticket-error").hidden = false;
    }
  });
  focusLater($("ticket-subject"), 80);
}
