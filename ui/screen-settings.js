// Settings: the profile, the preferences (on Linux with the push-to-talk key), the permissions, support tickets,
// signing out and, on Linux, quitting.
import { fire, invoke, isObject, onLinux, refusal, serviceHost, serviceUrl } from "./bridge.js";
import { resetFeedbackOffer } from "./feedback.js";
import { bindHistoryLimits, historyLimitsMarkup } from "./history-limits.js";
import { $, escapeHtml, icon } from "./markup.js";
import { permissionsMarkup, refreshPermissions } from "./permissions.js";
import { startPoll } from "./poll.js";
import { knownRecognizer, loadRecognizer, recognizerBadge, recognizerSummary } from "./recognizer.js";
import { goSignIn } from "./screen-signin.js";
import { session, setSession, updateSession } from "./state.js";
import { html } from "./texts.js";
import { forgetTickets, loadTickets, openTicketSheet, renderTickets } from "./tickets.js";
import { bindKeyChoice, keyChoiceMarkup } from "./trigger-key.js";

function avatarLetter(user) {
  const name = user && typeof user.name === "string" ? user.name : "";
  const email = user && typeof user.email === "string" ? user.email : "";
  const source = (name !== "" ? name : email !== "" ? email : "?").trim();
  const first = Array.from(source)[0];
  return first === undefined ? "?" : first.toUpperCase();
}

function keyRowMarkup() {
  if (!onLinux) return "";
  return `<div class="row stacked"><div class="row-text"><b>${html("setTriggerKey")}</b><small>${html("setTriggerKeySub")}</small></div>
    ${keyChoiceMarkup()}</div>`;
}

// Until the service has said, the row shows what it said last time, or a placeholder the first time.
function modelRowMarkup() {
  const info = knownRecognizer();
  const known = info !== undefined;
  const badge = known ? recognizerBadge(info) : "";
  return `<div class="row" id="model-row" data-state="${known ? "known" : "unknown"}">
      <div class="row-text"><b>${html("setDictModel")}</b><small id="model-sub">${known ? escapeHtml(recognizerSummary(info)) : "…"}</small></div>
      <span class="pill mint" id="model-badge"${badge === "" ? " hidden" : ""}>${escapeHtml(badge)}</span></div>`;
}

function showRecognizer(info) {
  const row = $("model-row");
  if (!row) return;
  row.dataset.state = "known";
  $("model-sub").textContent = recognizerSummary(info);
  const badge = $("model-badge");
  badge.textContent = recognizerBadge(info);
  badge.hidden = badge.textContent === "";
}

// A switch whose command may be refused: it flips at once; a refusal flips it back to what the application still
// has and says why. Only the newest click's answer touches the switch.
function refusableSwitchMarkup(id, label, sub, enabled) {
  return `<div class="row stacked"><div class="row-line">
      <div class="row-text"><b>${html(label)}</b><small>${html(sub)}</small></div>
      <button type="button" id="${id}-switch" class="switch" role="switch" aria-checked="${enabled}"
        aria-label="${html(label)}"><i></i></button></div>
      <p class="inline-error" id="${id}-error" role="alert"></p></div>`;
}

// `shown` hears every state the switch shows.
function bindRefusableSwitch(id, command, member, stored, shown = () => {}) {
  const toggle = $(id + "-switch");
  if (!toggle) return;
  const error = $(id + "-error");
  let clicks = 0;
  toggle.addEventListener("click", async () => {
    const enabled = toggle.getAttribute("aria-checked") !== "true";
    const click = ++clicks;
    toggle.setAttribute("aria-checked", String(enabled));
    shown(enabled);
    error.textContent = "";
    const refused = await refusal(command, { enabled });
    if (refused === null) updateSession({ [member]: enabled });
    if (click !== clicks || refused === null || !toggle.isConnected) return;
    toggle.setAttribute("aria-checked", String(stored()));
    shown(stored());
    error.textContent = refused;
  });
}

// The row is there only when the application says whether Sayvo starts at login.
function startAtLoginMarkup() {
  const enabled = session().startAtLogin;
  if (typeof enabled !== "boolean") return "";
  return refusableSwitchMarkup("login", "setStartAtLogin", "setStartAtLoginSub", enabled);
}

// Absent from an older application's dashboard, where history is kept.
const historyEnabled = () => session().historyEnabled !== false;

async function signOut() {
  try {
    const reply = await invoke("auth_logout");
    if (isObject(reply)) setSession(reply);
  } catch {
    // Signed out on this page either way.
  }
  resetFeedbackOffer();
  forgetTickets();
  goSignIn("login");
}

export const settingsScreen = {
  name: "settings",
  markup() {
    const { polish, version } = session();
    const user = isObject(session().user) ? session().user : {};
    const name = typeof user.name === "string" ? user.name.trim() : "";
    return `<div class="card profile"><div class="avatar">${escapeHtml(avatarLetter(user))}</div>
        <div class="profile-text"><b>${name === "" ? "—" : escapeHtml(name)}</b><small>${escapeHtml(user.email || "")}</small></div></div>
      <section class="section"><h2>${html("setPrefs")}</h2><div class="card rows">
        ${keyRowMarkup()}
        ${modelRowMarkup()}
        <div class="row"><div class="row-text"><b>${html("setPolish")}</b><small>${html("setPolishSub")}</small></div>
          <button type="button" id="polish-switch" class="switch" role="switch" aria-checked="${polish !== false}"
            aria-label="${html("setPolish")}"><i></i></button></div>
        ${refusableSwitchMarkup("history", "setHistory", "setHistorySub", historyEnabled())}
        ${historyLimitsMarkup(!historyEnabled())}
        ${startAtLoginMarkup()}</div></section>
      ${permissionsMarkup()}
      <section class="section"><div class="section-head"><h2>${html("setSupport")}</h2>
        <button type="button" class="small" id="ticket-new">${icon("plus")}<span>${html("ticketNew")}</span></button></div>
        <div id="ticket-list" class="card tickets"></div></section>
      <button type="button" class="ghost wide" id="logout">${icon("signout")}<span>${html("logout")}</span></button>
      ${onLinux ? `<button type="button" class="ghost wide" id="quit">${icon("power")}<span>${html("quitApp")}</span></button>` : ""}
      <p class="footer"><a href="#" id="home-link">${escapeHtml(serviceHost)}</a> · Sayvo v${escapeHtml(version || "")}</p>`;
  },
  bind() {
    const toggle = $("polish-switch");
    toggle.addEventListener("click", () => {
      const enabled = session().polish === false;
      updateSession({ polish: enabled });
      toggle.setAttribute("aria-checked", String(enabled));
      fire("set_polish", { enabled });
    });
    if (onLinux) {
      bindKeyChoice(() => {});
      $("quit").addEventListener("click", () => fire("quit_app"));
    }
    bindRefusableSwitch("login", "set_start_at_login", "startAtLogin", () => session().startAtLogin === true);
    bindRefusableSwitch("history", "set_history_enabled", "historyEnabled", historyEnabled, (enabled) => {
      $("history-limits").hidden = !enabled;
    });
    bindHistoryLimits();
    loadRecognizer().then(showRecognizer);
    $("ticket-new").addEventListener("click", openTicketSheet);
    $("logout").addEventListener("click", signOut);
    $("home-link").addEventListener("click", (event) => {
      event.preventDefault();
      fire("open_url", { url: serviceUrl + "/" });
    });
    renderTickets();
    loadTickets();
    startPoll(refreshPermissions);
  },
  // Back from the system settings: the answers may have changed, and a stream opened while the microphone was
  // denied stays silent until it is rebuilt.
  visible(current) {
    fire("prepare_microphone_access");
    refreshPermissions(current);
  },
};
