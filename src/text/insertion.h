#pragma once
// Typing dictated text into the focused application: the leading-space decision from the character before the
// caret, and the typing itself (key events, never the clipboard). Stateless; any thread, one typist at a time.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"
#include "platform/keyboard.h"

namespace sayvo::text {

// The character covering UTF-16 unit `index`; none at or past the end.
std::optional<char32_t> char_at_utf16_index(std::string_view text, std::size_t index);

// A character that is there and is not White_Space.
bool should_prefix_leading_space(std::optional<char32_t> before_caret);

// The character before the caret of the focused field, as far as the accessibility layer can tell.
std::optional<char32_t> char_before_caret(platform::Accessibility& accessibility);

// The text, or " " + text when it should be separated from what precedes the caret.
std::string prepare_insert_text(std::string_view text, platform::Accessibility& accessibility);

// Types the text; logs "inserted {} chars via keystrokes (no clipboard)". Empty text: nothing at all.
std::expected<void, std::string> insert_text(platform::Keyboard& keyboard, const std::string& text);

// The insert_text command's path: refused with "accessibility not granted" when the gate says not to attempt.
std::expected<void, std::string> insert_text_if_trusted(platform::Keyboard& keyboard,
                                                        platform::Accessibility& accessibility,
                                                        const std::string& text);

}  // namespace sayvo::text
