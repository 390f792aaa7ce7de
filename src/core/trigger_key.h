#pragma once
// The key the user holds to dictate. Kept in the store by name; a name this release does not know (a newer
// release's choice, a hand edit) reads as the default rather than rejecting the record.

#include <optional>
#include <string_view>

namespace sayvo {

enum class TriggerKey {
  alt,         // either Alt (the default)
  right_alt,   // Right Alt, which many layouts turn into AltGr
  right_ctrl,  // Right Ctrl
  ctrl_alt,    // Ctrl and Alt held together
};

inline constexpr TriggerKey kDefaultTriggerKey = TriggerKey::alt;

std::string_view trigger_key_name(TriggerKey key);
std::optional<TriggerKey> parse_trigger_key(std::string_view name);

}  // namespace sayvo
