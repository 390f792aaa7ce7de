#pragma once
// The commands that change the store directly: set_polish, dict_set, complete_onboarding.

#include <string>
#include <vector>

#include "app/command_table.h"

namespace sayvo {

constexpr std::size_t kDictionaryMaxEntries = 500;
constexpr std::size_t kDictionaryMaxEntryScalars = 60;

// Trimmed, non-empty, at most 60 characters, case-insensitively unique (full lower-casing), input order,
// at most 500 entries.
std::vector<std::string> clean_dictionary(const std::vector<std::string>& words);

void register_store_commands(CommandTable& table);

}  // namespace sayvo
