// The permissions the application needs, as the settings screen shows them, and the status checks that
// onboarding shares.
import { fire, invoke, isObject, onLinux } from "./bridge.js";
import { $ } from "./markup.js";
import { html, text } from "./texts.js";

// Each row's Fix runs its commands in order. On Linux asking for trust turns the accessibility bus on, and any
// application may read the keyboard, so there is no Input Monitoring to grant.
const PERMISSIONS = [
  { id: "accessibility", label: "setAccessibility", sub: "setAccessibilitySub", status: "accessibility_status",
    fix: onLinux ? ["request_accessibility_trust"] : ["request_accessibility_trust", "open_accessibility_settings"] },
  { id: "microphone", label: "setMicrophone", sub: "setMicrophoneSub", status: "microphone_status",
    fix: ["prepare_microphone_access", "open_microphone_settings"] },
  ...(onLinux ? [] : [{ id: "input-monitoring", label: "setInputMon", sub: "setInputMonSub",
    status: "input_monitoring_status", fix: ["open_input_monitoring_settings"] }]),
];

// A status command's answer; a failed check reads as not granted.
export async function statusOf(command) {
  try {
    return (await invoke(command)) === true;
  } catch {
    return false;
  }
}

export async function diagnostics() {
  try {
    const reply = await invoke("accessibility_diagnostics");
    return isObject(reply) ? reply : null;
  } catch {
    return null;
  }
}

export function permissionsMarkup() {
  const row = (permission) => `<div class="row">
      <div class="row-text"><b>${html(permission.label)}</b><small>${html(permission.sub)}</small></div>
      <div class="status-cell" id="perm-${permission.id}" data-state="unknown">…</div></div>`;
  return `<section class="section" id="permissions"><h2>${html("setAccess")}</h2><div class="card rows">
      ${row(PERMISSIONS[0])}
      <div id="perm-warning" class="warning" hidden></div>
      ${PERMISSIONS.slice(1).map(row).join("")}</div></section>`;
}

function runFix(commands) {
  commands.reduce((previous, command) => previous.then(() => fire(command)), Promise.resolve());
}

// Only a changed status is redrawn, so a Fix button is never replaced under the pointer.
function showPermission(permission, granted) {
  const cell = $("perm-" + permission.id);
  if (!cell) return;
  const state = granted ? "granted" : "needed";
  if (cell.dataset.state === state) return;
  cell.dataset.state = state;
  if (granted) {
    cell.innerHTML = `<span class="pill mint">${html("granted")}</span>`;
  } else {
    cell.innerHTML = `<button type="button" class="small">${html("fix")}</button>`;
    cell.querySelector("button").addEventListener("click", () => runFix(permission.fix));
  }
}

// On Linux the native hint and the executable's path speak of another desktop: the page says it in its own words.
function linuxAccessibilityWarning(granted, report) {
  if (report.issue === "wayland") return text("accWaylandHint");
  if (report.issue === "needs_grant" || !granted) return text("accBusHint");
  return "";
}

function accessibilityWarning(granted, report) {
  if (onLinux) return linuxAccessibilityWarning(granted, report);
  if (report.issue === "wayland") return text("accWaylandHint");
  if (report.issue === "stale_grant") return text("accStaleHint");
  if (report.issue === "adhoc_rebuild") return text("accAdhocHint");
  if (!granted && typeof report.executablePath === "string" && report.executablePath !== "") {
    return text("accPathHint") + " " + report.executablePath;
  }
  if (!granted && typeof report.hint === "string" && report.hint !== "") return report.hint;
  return "";
}

// One check of every permission; `current()` turns false once its screen or poll is gone.
export async function refreshPermissions(current) {
  const granted = {};
  for (const permission of PERMISSIONS) granted[permission.id] = await statusOf(permission.status);
  const report = await diagnostics();
  if (!current()) return;
  for (const permission of PERMISSIONS) showPermission(permission, granted[permission.id]);
  const box = $("perm-warning");
  if (!box || !report) return;
  const warning = accessibilityWarning(granted.accessibility, report);
  if (box.dataset.text === warning) return;
  box.dataset.text = warning;
  box.hidden = warning === "";
  box.innerHTML = "";
  if (warning === "") return;
  const paragraph = document.createElement("p");
  paragraph.textContent = warning;
  box.append(paragraph);
  // Nothing in the settings changes what a Wayland session lets through; on Linux the row's Fix turns the bus on,
  // and there are no system settings to send the user to.
  if (report.issue === "wayland" || onLinux) return;
  box.insertAdjacentHTML("beforeend", `<button type="button" class="small">${html("obOpenSettings")}</button>`);
  box.querySelector("button").addEventListener("click", () => fire("open_accessibility_settings"));
}
