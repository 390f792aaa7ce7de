#pragma once
// Opens a URL or path with the desktop's handler. Linux: xdg-open, started with an argv array (never a shell);
// tests: a recorder.
//
// Main thread or any; returns once the handler process has started, without waiting for it.

#include <expected>
#include <memory>
#include <string>

namespace sayvo::platform {

// System settings the user may have to visit.
enum class SettingsPane { microphone, accessibility, input_monitoring };

class Opener {
 public:
  virtual ~Opener() = default;
  // Error: "failed to open {target}: {system error}".
  virtual std::expected<void, std::string> open_external(const std::string& target) = 0;
  // The desktop's own settings for the pane; "failed to open {program}: {system error}".
  virtual std::expected<void, std::string> open_settings(SettingsPane pane) = 0;
  // The start of the system's own settings addresses, which the pages may open besides web pages (macOS:
  // "x-apple."); empty where settings have no addresses.
  virtual std::string settings_url_prefix() const { return ""; }
};

std::shared_ptr<Opener> make_system_opener();

}  // namespace sayvo::platform
