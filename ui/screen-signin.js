// Sign-in: register or log in, over an animated recording pill.
import { errorText, invoke, isObject } from "./bridge.js";
import { maybeFeedback } from "./feedback.js";
import { $, focusLater } from "./markup.js";
import { go, render } from "./router.js";
import { goOnboarding } from "./screen-onboarding.js";
import { session, setSession } from "./state.js";
import { html, text } from "./texts.js";

const MIN_PASSWORD = 6;
let mode = "register";

// "register" for a first start, "login" after signing out.
export function goSignIn(nextMode) {
  mode = nextMode;
  go("auth");
}

export function goAfterSignIn() {
  if (session().onboardingComplete === true) go("dashboard");
  else goOnboarding("welcome");
}

function heroPillMarkup() {
  let bars = "";
  for (let i = 0; i < 15; i += 1) {
    const centre = 1 - Math.abs((2 * i) / 14 - 1);
    const peak = 0.3 + 0.7 * centre + (Math.random() * 0.16 - 0.08);
    const period = 0.6 + Math.random() * 0.5;
    const delay = -Math.random() * 0.8;
    const opacity = 0.5 + 0.5 * centre;
    bars += `<i style="--peak:${peak.toFixed(3)};--period:${period.toFixed(3)}s;--delay:${delay.toFixed(3)}s;` +
      `--bar-opacity:${opacity.toFixed(3)}"></i>`;
  }
  return `<div class="hero-pill recording" aria-hidden="true"><div class="hero-bars">${bars}</div>` +
    `<div class="hero-dots"><i></i><i></i><i></i></div></div>`;
}

// Recording look for 2.2 s, thinking look for 1.2 s, for as long as the pill is on the page; while the window is
// quiet (ambient.js) it holds the recording look.
function animateHeroPill(pill) {
  const phases = [["recording", 2200], ["thinking", 1200]];
  let index = 0;
  const next = () => {
    if (!pill.isConnected) return;
    if (document.hidden || document.documentElement.classList.contains("settled")) {
      pill.className = "hero-pill recording";
      index = 1;
      setTimeout(next, 500);
      return;
    }
    const [look, ms] = phases[index];
    pill.className = "hero-pill " + look;
    index = (index + 1) % phases.length;
    setTimeout(next, ms);
  };
  next();
}

function validateSignIn(fields) {
  if ((mode === "register" && fields.name === "") || fields.email === "" || fields.password === "") return "errFields";
  if (!/.+@.+\..+/.test(fields.email)) return "errEmail";
  if (mode === "register" && Array.from(fields.password).length < MIN_PASSWORD) return "errShortPass";
  return null;
}

function signInErrorText(error) {
  const message = errorText(error);
  const lower = message.toLowerCase();
  if (lower.includes("invalid email or password")) return text("errBadcreds");
  if (lower.includes("network")) return text("errNetwork");
  if (lower.includes("taken") || lower.includes("already")) return text("errEmailTaken");
  return message === "" ? text("errNetwork") : message;
}

function field(id, label, attributes) {
  return `<label class="field" for="${id}"><span>${html(label)}</span>` +
    `<input id="${id}" name="${id}" spellcheck="false" autocapitalize="off" autocorrect="off" ${attributes}></label>`;
}

async function submitSignIn() {
  const errorLine = $("auth-error");
  const submit = $("auth-submit");
  if (submit.classList.contains("loading")) return;
  errorLine.textContent = "";
  const register = mode === "register";
  const fields = {
    name: register ? $("name").value.trim() : "",
    email: $("email").value.trim(),
    password: $("password").value,
  };
  const failed = validateSignIn(fields);
  if (failed) {
    errorLine.textContent = text(failed);
    return;
  }
  submit.classList.add("loading");
  submit.disabled = true;
  const args = register ? fields : { email: fields.email, password: fields.password };
  try {
    const reply = await invoke(register ? "auth_register" : "auth_login", args);
    if (isObject(reply)) setSession(reply);
    goAfterSignIn();
    maybeFeedback();
  } catch (error) {
    if (!submit.isConnected) return;
    submit.classList.remove("loading");
    submit.disabled = false;
    errorLine.textContent = signInErrorText(error);
  }
}

export const signInScreen = {
  name: "auth",
  markup() {
    const register = mode === "register";
    const fields = (register ? field("name", "name", `type="text" autocomplete="name" placeholder="${html("namePh")}"`) : "") +
      field("email", "email", 'type="email" autocomplete="email" placeholder="you@example.com"') +
      field("password", "password", `type="password" autocomplete="${register ? "new-password" : "current-password"}" ` +
        `placeholder="${html(register ? "passwordPhReg" : "passwordPhLogin")}"`);
    return `${heroPillMarkup()}
      <h1 class="auth-title">${html(register ? "authTitleRegister" : "authTitleLogin")}</h1>
      ${register ? "" : `<p class="auth-sub">${html("authSubLogin")}</p>`}
      <div class="card auth-card">
        <div class="segmented" role="tablist">
          <button type="button" role="tab" data-mode="login" class="${register ? "" : "current"}" aria-selected="${!register}">${html("signIn")}</button>
          <button type="button" role="tab" data-mode="register" class="${register ? "current" : ""}" aria-selected="${register}">${html("signUp")}</button>
        </div>
        <form id="auth-form" novalidate>
          ${fields}
          <p id="auth-error" class="form-error" role="alert"></p>
          <button id="auth-submit" type="submit" class="primary wide"><span class="label">${html(register ? "ctaRegister" : "ctaLogin")}</span><span class="spinner" aria-hidden="true"></span></button>
        </form>
      </div>
      <p class="switch-line">${html(register ? "haveAccount" : "noAccount")}
        <a href="#" id="auth-switch">${html(register ? "switchToLogin" : "switchToRegister")}</a></p>`;
  },
  bind(screen) {
    animateHeroPill(screen.querySelector(".hero-pill"));
    const setMode = (next) => {
      mode = next;
      render();
    };
    for (const button of screen.querySelectorAll(".segmented button")) {
      button.addEventListener("click", () => setMode(button.dataset.mode));
    }
    $("auth-switch").addEventListener("click", (event) => {
      event.preventDefault();
      setMode(mode === "register" ? "login" : "register");
    });
    focusLater($(mode === "register" ? "name" : "email"), 90);
    $("auth-form").addEventListener("submit", (event) => {
      event.preventDefault();
      submitSignIn();
    });
  },
};
