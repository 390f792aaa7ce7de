#pragma once
// Deterministic polish of a recogniser's bare words into text a person would type, in "en" and "ru".
// Pure and thread-safe.

#include <string>
#include <string_view>
#include <vector>

namespace sayvo::server {

// Filler words dropped ("um", "uh", "er"; "э", "ээ", "эм"), the user's dictionary words restored to their stored
// spelling (case-insensitive, whole words, multi-word entries), no space before punctuation, sentence capitals
// and a full stop at the end when the text ends without punctuation. Any other `lang` is treated as "en".
std::string polish_with_rules(std::string_view text, std::string_view lang, const std::vector<std::string>& dictionary);

// Whether a language model's reply is a cleaned version of `input` rather than an answer to it, a translation
// or a rewrite: same script, a length close to the input's, and most of the input's words kept.
bool looks_like_cleaned_version(std::string_view input, std::string_view reply);

}  // namespace sayvo::server
