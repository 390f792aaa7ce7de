#pragma once
// What the system's accessibility layer tells about permission to type and about the focused text field.
// Linux: XTEST stands for the two trust checks (synthetic input is possible on this display), AT-SPI for the
// focused-element probe and the caret context; tests: scripted answers.
// Any thread; calls may take tens of milliseconds (AT-SPI) and never prompt unless asked to.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sayvo::platform {

// The focused element's text and where the caret stands in it.
struct CaretContext {
  enum class Units { utf16, scalars };
  std::string value;
  long caret = 0;
  Units units = Units::scalars;  // AT-SPI offsets count characters; other systems count UTF-16 units
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual bool process_trusted() = 0;           // the trust check, without a prompt
  virtual bool can_post_events() = 0;           // synthetic key events would be delivered
  virtual bool focused_element_readable() = 0;  // a focused element can be read
  virtual bool can_listen_events() = 0;         // global key state can be observed
  virtual bool request_trust() = 0;             // shows the system's prompt where one exists; the trust state
  virtual std::optional<CaretContext> caret_context() = 0;
  // What the focused field holds just before the caret, at most `max_chars` characters, and the name of the
  // application it belongs to: read after typing, to confirm the text arrived. nullopt where it cannot be read.
  struct ReadBack {
    std::optional<std::string> before_caret;
    std::optional<std::string> application;
  };
  virtual ReadBack read_back(std::size_t /*max_chars*/) { return {}; }
  virtual std::optional<std::string> executable_path() = 0;  // raw bytes of the path
  virtual std::optional<std::string> bundle_identifier() = 0;
  // This copy carries only an ad-hoc code signature: the system forgets its access after every rebuild. false
  // where programs are not signed.
  virtual bool ad_hoc_signed() { return false; }
  // This desktop's own words for a diagnosed issue ("needs_grant", "stale_grant", "adhoc_rebuild"); nullopt keeps
  // the built-in ones, which name the macOS settings.
  virtual std::optional<std::string> issue_hint(std::string_view /*issue*/, const std::string& /*executable_path*/) {
    return std::nullopt;
  }
};

}  // namespace sayvo::platform
