/*
 * Records each opened target in order, or fails every open with a message naming the target and
 * the scripted system error; settings panes map to fixed names sent down the same path.
 */
#pragma once
// An opener for tests: records every target and can be told to fail.

#include <mutex>
#include <optional>
#include <vector>

#include "platform/opener.h"

namespace sayvo::platform {

class RecordingOpener final : public Opener {
 public:
  std::expected<void, std::string> open_external(const std::string& target) override {
    std::lock_guard lock(mutex_);
    // A failed open is not added to opened().
    if (failure_) return std::unexpected("failed to open " + target + ": " + *failure_);
    opened_.push_back(target);
    return {};
  }
  std::expected<void, std::string> open_settings(SettingsPane pane) override {
    // Settings panes go through open_external, so they are recorded and fail like any other
    // target.
    const char* names[] = {"settings:microphone", "settings:accessibility", "settings:input_monitoring"};
    return open_external(names[static_cast<int>(pane)]);
  }
  std::string settings_url_prefix() const override { return "x-apple."; }  // as a macOS desktop would
  void set_failure(std::optional<std::string> system_error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(system_error);
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::optional<std::string> failure_;
};

}  // namespace sayvo::platform
