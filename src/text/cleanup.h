#pragma once
// Local tidying of short transcripts, without the network: repeated words dropped, one Russian
// self-correction collapsed, spacing normalised, sentences capitalised, a final full stop added.
// Pure functions of their input.

#include <string>
#include <string_view>

namespace sayvo::text {

// Leading and trailing non-alphabetic characters removed, then fully lower-cased.
std::string normalized_word(std::string_view word);

// "ru" when Cyrillic letters (U+0400–U+04FF) are at least as many as ASCII letters, else "en".
std::string detect_lang(std::string_view text);

std::string fast_short_cleanup(std::string_view text);

std::string basic_sentence_format(std::string_view text);

}  // namespace sayvo::text
