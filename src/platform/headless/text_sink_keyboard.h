#pragma once
// The keyboard of a machine without a display: typed text is kept, so the headless driver can show what would
// have been typed.

#include <mutex>
#include <string>

#include "platform/keyboard.h"

namespace sayvo::platform {

class TextSinkKeyboard final : public Keyboard {
 public:
  std::expected<void, std::string> type_text(const std::string& text) override {
    std::lock_guard lock(mutex_);
    typed_ += text;
    return {};
  }
  std::optional<std::uint64_t> focus_target() override { return std::nullopt; }  // no windows
  std::string name() const override { return "text sink (no display)"; }
  std::string typed() const {
    std::lock_guard lock(mutex_);
    return typed_;
  }

 private:
  mutable std::mutex mutex_;
  std::string typed_;
};

}  // namespace sayvo::platform
