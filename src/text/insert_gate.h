#pragma once
// Whether typing into other applications is permitted, measured three ways, the diagnosis shown to the user,
// and the permission commands of the main window. Stateless; any thread.

#include <string>

#include "core/json.h"
#include "platform/accessibility.h"

namespace sayvo::text {

struct InsertGateStatus {
  bool strict = false;   // tcc_api or post_event
  bool attempt = false;  // strict or focus_probe
  bool tcc_api = false;
  bool post_event = false;
  bool focus_probe = false;
};

InsertGateStatus insert_gate_status(platform::Accessibility& accessibility);

// "strict={} attempt={} tcc_api={} post_event={} focus_probe={} path={}"
std::string display(const InsertGateStatus& gate, const std::string& executable_path);

// The executable's path as text (invalid bytes replaced), or "unknown".
std::string executable_path_display(platform::Accessibility& accessibility);

// {"executablePath","bundleId","tccApiTrusted","postEventTrusted","focusProbe","canInject","adhocSigned",
//  "inApplications","issue","hint"}. Runs "codesign", which does not exist on Linux (counts as ad-hoc).
OrderedJson accessibility_diagnostics(platform::Accessibility& accessibility);

// The issue and hint of the diagnosis; first matching row wins.
struct Diagnosis {
  std::string issue;
  std::string hint;
};
Diagnosis diagnose(bool can_inject, bool focus_probe, bool adhoc_signed, bool in_applications,
                   const std::string& executable_path);

void request_accessibility_trust(platform::Accessibility& accessibility);

}  // namespace sayvo::text
