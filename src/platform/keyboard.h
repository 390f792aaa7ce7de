#pragma once
// Typing text as synthetic key events into whatever has the keyboard focus, never through the clipboard.
// Linux: XTest; tests: a recorder. Blocks until the last event is sent; one caller at a time.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace sayvo::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Exactly `text`, whatever the layout and whatever modifier is still held.
  virtual std::expected<void, std::string> type_text(const std::string& text) = 0;
  // What holds the keyboard focus now, as an opaque id; nullopt when that cannot be known. Typing is skipped when
  // it changed since the push-to-talk key was released.
  virtual std::optional<std::uint64_t> focus_target() = 0;
  // Which backend types, for the log ("xtest", "recorder").
  virtual std::string name() const = 0;
};

}  // namespace sayvo::platform
