#pragma once
// The user's dictionary as it is kept: what dict_set stores and the polish request sends.

#include <cstddef>
#include <string>
#include <vector>

namespace sayvo {

constexpr std::size_t kDictionaryMaxEntries = 500;
constexpr std::size_t kDictionaryMaxEntryScalars = 60;

// Trimmed, non-empty, at most 60 characters, case-insensitively unique (full lower-casing), input order,
// at most 500 entries.
std::vector<std::string> clean_dictionary(const std::vector<std::string>& words);

}  // namespace sayvo
