/*
 * Cleans the dictionary in one pass. The cap is checked before each word, so everything after the
 * 500th kept entry is dropped. Duplicates are compared on the lower-cased trimmed form, and the
 * first spelling seen wins.
 */
#include "store/dictionary.h"

#include <unordered_set>

#include "core/unicode.h"

namespace sayvo {

std::vector<std::string> clean_dictionary(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen_lower;
  for (const std::string& word : words) {
    if (kept.size() >= kDictionaryMaxEntries) break;
    std::string_view trimmed = unicode::trim(word);
    if (trimmed.empty() || unicode::count_scalars(trimmed) > kDictionaryMaxEntryScalars) continue;
    if (!seen_lower.insert(unicode::to_lower(trimmed)).second) continue;
    kept.emplace_back(trimmed);
  }
  return kept;
}

}  // namespace sayvo
