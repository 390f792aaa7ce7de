/*
 * Types dictated text into the focused field. prepare_insert_text reads the character before the
 * caret only when the insert gate allows an attempt. insert_text_if_trusted checks and logs the
 * same gate, cleans and caps the text through typable_text, then hands it to the keyboard.
 */
#include "text/insertion.h"

#include "core/event_log.h"
#include "core/unicode.h"
#include "text/insert_gate.h"
#include "text/typing_policy.h"

namespace sayvo::text {

// Each scalar takes one UTF-16 unit, or two above U+FFFF, so in "a😀b" indexes 1 and 2 both give
// the emoji and index 3 gives 'b'.
std::optional<char32_t> char_at_utf16_index(std::string_view text, std::size_t index) {
  std::size_t units = 0;
  for (char32_t c : unicode::to_utf32(text)) {
    std::size_t width = c > 0xFFFF ? 2 : 1;
    if (index < units + width) return c;
    units += width;
  }
  return std::nullopt;
}

bool should_prefix_leading_space(std::optional<char32_t> before_caret) {
  return before_caret.has_value() && !unicode::is_white_space(*before_caret);
}

std::optional<char32_t> char_before_caret(platform::Accessibility& accessibility) {
  std::optional<platform::CaretContext> context = accessibility.caret_context();
  if (!context || context->value.empty() || context->caret <= 0) return std::nullopt;
  // The caret is an offset, so the character before it sits at caret - 1; the field's units decide
  // whether that counts UTF-16 units or scalars.
  auto index = static_cast<std::size_t>(context->caret - 1);
  if (context->units == platform::CaretContext::Units::utf16) return char_at_utf16_index(context->value, index);
  std::u32string scalars = unicode::to_utf32(context->value);
  if (index >= scalars.size()) return std::nullopt;
  return scalars[index];
}

std::string prepare_insert_text(std::string_view text, platform::Accessibility& accessibility) {
  if (text.empty()) return {};
  // Four bytes are the longest UTF-8 sequence, which is enough to decode the first character
  // without converting the whole text.
  std::u32string first = unicode::to_utf32(text.substr(0, 4));
  if (!first.empty() && unicode::is_white_space(first.front())) return std::string(text);
  // Without the gate, no caret is read and the text is left as it is.
  if (!insert_gate_status(accessibility).attempt) return std::string(text);
  std::optional<char32_t> before = char_before_caret(accessibility);
  // Unknown context: a separating space is the safer guess.
  if (!before || should_prefix_leading_space(before)) return " " + std::string(text);
  return std::string(text);
}

std::expected<void, std::string> insert_text(platform::Keyboard& keyboard, const std::string& text) {
  if (text.empty()) return {};
  auto typed = keyboard.type_text(text);
  // A keyboard failure is returned unchanged and nothing is logged.
  if (!typed) return typed;
  log_event("inserted " + std::to_string(unicode::count_scalars(text)) + " chars via keystrokes (no clipboard)");
  return {};
}

std::expected<void, std::string> insert_text_if_trusted(platform::Keyboard& keyboard,
                                                        platform::Accessibility& accessibility,
                                                        const std::string& text) {
  log_event("insert_text chars=" + std::to_string(unicode::count_scalars(text)));
  InsertGateStatus gate = insert_gate_status(accessibility);
  log_event("insert_text gate: " + display(gate, executable_path_display(accessibility)));
  if (!gate.attempt) return std::unexpected("accessibility not granted");
  return insert_text(keyboard, typable_text(text, kTypingLimitWithoutAudio));
}

}  // namespace sayvo::text
