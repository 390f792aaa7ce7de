#pragma once
// Unicode helpers on ICU. Text is UTF-8 in std::string; "whitespace" is the White_Space property and
// "alphabetic" the Alphabetic property, as the rest of the system means them.

#include <cstddef>
#include <string>
#include <string_view>

namespace sayvo::unicode {

bool is_white_space(char32_t c);
bool is_alphabetic(char32_t c);

bool is_valid_utf8(std::string_view text);

// Full case mapping with the root locale: "ß" upper-cases to "SS", a final sigma lower-cases to "ς".
// Invalid UTF-8 is returned unchanged.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Leading and trailing White_Space removed.
std::string_view trim(std::string_view text);

std::size_t count_scalars(std::string_view text);
std::size_t count_utf16_units(std::string_view text);

// Decodes valid UTF-8 (callers validate first); ill-formed bytes decode as U+FFFD.
std::u32string to_utf32(std::string_view text);
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

}  // namespace sayvo::unicode
