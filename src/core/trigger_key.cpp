/*
 * Converts trigger keys to and from their stored names through one table, so both directions stay
 * in step.
 */
#include "core/trigger_key.h"

#include <array>
#include <utility>

namespace sayvo {
namespace {

constexpr std::array<std::pair<TriggerKey, std::string_view>, 4> kNames{{
    {TriggerKey::alt, "alt"},
    {TriggerKey::right_alt, "right_alt"},
    {TriggerKey::right_ctrl, "right_ctrl"},
    {TriggerKey::ctrl_alt, "ctrl_alt"},
}};

}  // namespace

std::string_view trigger_key_name(TriggerKey key) {
  for (const auto& [known, name] : kNames)
    if (known == key) return name;
  // Reached only for a value missing from the table, which is then named as the default.
  return "alt";
}

std::optional<TriggerKey> parse_trigger_key(std::string_view name) {
  for (const auto& [key, known] : kNames)
    if (known == name) return key;
  // An unknown name gives no key, and the caller decides the fallback.
  return std::nullopt;
}

}  // namespace sayvo
