// Settings: the profile, text cleanup, the permissions, support tickets and signing out.
import { fire, invoke, isObject, serviceHost, serviceUrl } from "./bridge.js";
import { resetFeedbackOffer } from "./feedback.js";
import { $, escapeHtml, icon } from "./markup.js";
import { permissionsMarkup, refreshPermissions } from "./permissions.js";
import { startPoll } from "./poll.js";
import { goSignIn } from "./screen-signin.js";
import { session, setSession, updateSession } from "./state.js";
import { html } from "./texts.js";
import { forgetTickets, loadTickets, openTicketSheet, renderTickets } from "./tickets.js";

function avatarLetter(user) {
  const name = user && typeof user.name === "string" ? user.name : "";
  const email = user && typeof user.email === "string" ? user.email : "";
  const source = (name !== "" ? name : email !== "" ? email : "?").trim();
  const first = Array.from(source)[0];
  return first === undefined ? "?" : first.toUpperCase();
}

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
        <div class="row"><div class="row-text"><b>${html("setDictModel")}</b><small>${html("setDictModelSub")}</small></div>
          <span class="pill mint">RU + EN</span></div>
        <div class="row"><div class="row-text"><b>${html("setPolish")}</b><small>${html("setPolishSub")}</small></div>
          <button type="button" id="polish-switch" class="switch" role="switch" aria-checked="${polish !== false}"
            aria-label="${html("setPolish")}"><i></i></button></div></div></section>
      ${permissionsMarkup()}
      <section class="section"><div class="section-head"><h2>${html("setSupport")}</h2>
        <button type="button" class="small" id="ticket-new">${icon("plus")}<span>${html("ticketNew")}</span></button></div>
        <div id="ticket-list" class="card tickets"></div></section>
      <button type="button" class="ghost wide" id="logout">${icon("signout")}<span>${html("logout")}</span></button>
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
