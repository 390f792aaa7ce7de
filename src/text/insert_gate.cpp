/*
 * Decides whether keystroke injection is worth trying and reports why it may not work.
 * insert_gate_status combines three accessibility checks into strict and attempt, and display
 * renders them for the log. diagnose turns the checks into an issue code and a hint.
 * accessibility_diagnostics may then replace the hint with the platform's own and, in a Wayland
 * session, the whole diagnosis, before building a JSON record. request_accessibility_trust asks
 * for trust and logs the gate and diagnostics as they stand afterwards.
 */
#include "text/insert_gate.h"

#include "core/event_log.h"
#include "core/unicode.h"
#include "platform/session_type.h"
#include "platform/shell.h"

namespace sayvo::text {
namespace {

const char* boolean(bool value) { return value ? "true" : "false"; }

// Lossy: a path that is not valid UTF-8 keeps its valid parts, the rest becomes U+FFFD.
std::string lossy_text(const std::string& bytes) { return unicode::to_utf8(unicode::to_utf32(bytes)); }

}  // namespace

InsertGateStatus insert_gate_status(platform::Accessibility& accessibility) {
  InsertGateStatus gate;
  gate.tcc_api = accessibility.process_trusted();
  gate.post_event = accessibility.can_post_events();
  gate.focus_probe = accessibility.focused_element_readable();
  gate.strict = gate.tcc_api || gate.post_event;
  // Example: no trust and no event posting, but a readable focused element, gives strict false and
  // attempt true; finish_recording logs this and types anyway.
  gate.attempt = gate.strict || gate.focus_probe;
  return gate;
}

std::string display(const InsertGateStatus& gate, const std::string& executable_path) {
  return std::string("strict=") + boolean(gate.strict) + " attempt=" + boolean(gate.attempt) +
         " tcc_api=" + boolean(gate.tcc_api) + " post_event=" + boolean(gate.post_event) +
         " focus_probe=" + boolean(gate.focus_probe) + " path=" + executable_path;
}

std::string executable_path_display(platform::Accessibility& accessibility) {
  std::optional<std::string> path = accessibility.executable_path();
  return path ? lossy_text(*path) : "unknown";
}

// The first matching case wins, in this order. A readable focus without injection is stale_grant
// even when the build is ad-hoc signed.
Diagnosis diagnose(bool can_inject, bool focus_probe, bool adhoc_signed, bool in_applications,
                   const std::string& executable_path) {
  if (can_inject) return {"ok", ""};
  if (focus_probe)
    return {"stale_grant",
            "Accessibility may be enabled for an older Sayvo copy. In System Settings → Privacy & Security → "
            "Accessibility, turn OFF every Sayvo entry, then turn ON only this app:\n" +
                executable_path + "\n\nIf you see multiple Sayvo rows, remove all of them first."};
  if (adhoc_signed)
    return {"adhoc_rebuild",
            "This build is ad-hoc signed — each reinstall is a new app to macOS. After updating Sayvo, remove old "
            "Accessibility entries and enable the current /Applications/Sayvo.app again."};
  if (in_applications)
    return {"needs_grant",
            "Open System Settings → Privacy & Security → Accessibility, enable Sayvo, and ensure only the copy in "
            "/Applications/Sayvo.app is listed."};
  return {"needs_grant",
          "Grant Accessibility to this exact app path (not a dev build in target/):\n" + executable_path};
}

OrderedJson accessibility_diagnostics(platform::Accessibility& accessibility) {
  InsertGateStatus gate = insert_gate_status(accessibility);
  std::string path = executable_path_display(accessibility);
  std::string bundle = accessibility.bundle_identifier().value_or(std::string(kBundleIdentifier));
  bool adhoc = accessibility.ad_hoc_signed();
  // Tested on the displayed path, so an "unknown" path never counts as installed in Applications.
  bool in_applications = path.starts_with("/Applications/");
  Diagnosis diagnosis = diagnose(gate.strict, gate.focus_probe, adhoc, in_applications, path);
  // A platform hint replaces only the hint text; the issue code stays.
  if (auto own = accessibility.issue_hint(diagnosis.issue, path)) diagnosis.hint = std::move(*own);
  // Typing may work, but not everywhere: the user is told even when every check passes.
  if (platform::wayland_session() && (diagnosis.issue == "ok" || diagnosis.issue == "needs_grant"))
    diagnosis = {"wayland", std::string(platform::kWaylandNotice)};
  OrderedJson record = OrderedJson::object();
  record["executablePath"] = path;
  record["bundleId"] = bundle;
  record["tccApiTrusted"] = gate.tcc_api;
  record["postEventTrusted"] = gate.post_event;
  record["focusProbe"] = gate.focus_probe;
  // Reports strict, not attempt, so it can be false while typing is still attempted.
  record["canInject"] = gate.strict;
  record["adhocSigned"] = adhoc;
  record["inApplications"] = in_applications;
  record["issue"] = diagnosis.issue;
  record["hint"] = diagnosis.hint;
  return record;
}

void request_accessibility_trust(platform::Accessibility& accessibility) {
  bool trusted = accessibility.request_trust();
  // Read after the request returns, so the logged gate shows the state after the prompt, next to
  // the request's own answer.
  InsertGateStatus gate = insert_gate_status(accessibility);
  std::string diagnostics = to_compact(accessibility_diagnostics(accessibility));
  log_event(std::string("accessibility prompt trusted=") + boolean(trusted) +
            " gate: " + display(gate, executable_path_display(accessibility)) + " diag=" + diagnostics);
}

}  // namespace sayvo::text
