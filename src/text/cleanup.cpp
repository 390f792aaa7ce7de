/*
 * Tidies short transcripts locally. fast_short_cleanup splits the text into whitespace-separated
 * words and compares them by their letter-trimmed, lower-cased forms. It drops a word equal to the
 * one kept before it and collapses the "очень X очень X'" restart, then hands the joined words to
 * basic_sentence_format. That function works on UTF-32 scalars: it trims, collapses spacing around
 * terminators, upper-cases the first letter of each sentence and adds a full stop unless the text
 * already ends in final punctuation. detect_lang compares counts of Cyrillic and ASCII letters.
 */
#include "text/cleanup.h"

#include <vector>

#include "core/unicode.h"

namespace sayvo::text {
namespace {

// The ellipsis scalar counts like '.', so it both starts a new sentence for capitalisation and
// counts as final punctuation.
bool is_terminator(char32_t c) { return c == U'.' || c == U'!' || c == U'?' || c == U'…'; }

// Works on a view without copying, so the result points into the caller's buffer, which must
// outlive it.
std::u32string_view trim32(std::u32string_view text) {
  while (!text.empty() && unicode::is_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && unicode::is_white_space(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (char32_t c : unicode::to_utf32(text)) {
    if (unicode::is_white_space(c)) {
      // A moved-from string is only valid, not known to be empty; the clear() below makes the next
      // word start from nothing.
      if (!current.empty()) words.push_back(std::move(current));
      current.clear();
    } else {
      unicode::append_utf8(current, c);
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// Runs of whitespace become one space; a terminator is followed by exactly one space when a letter comes next,
// and by nothing otherwise.
std::u32string normalise_spacing(std::u32string_view text) {
  std::u32string out;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c = text[i];
    if (unicode::is_white_space(c)) {
      // Never adds a leading space and never doubles one. Example: "hi!!  there" gives "hi!!
      // there": the first '!' is followed by a non-letter and gets no space, and the second skips
      // both spaces and gets one before 't'.
      if (!out.empty() && out.back() != U' ') out.push_back(U' ');
      ++i;
    } else if (is_terminator(c)) {
      out.push_back(c);
      ++i;
      while (i < text.size() && unicode::is_white_space(text[i])) ++i;
      // Whitespace after a terminator is dropped when no letter follows, so "a. 5" becomes "a.5".
      if (i < text.size() && unicode::is_alphabetic(text[i])) out.push_back(U' ');
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

// Upper-cases the first letter of the text and the first letter after each terminator. Whitespace
// keeps the pending flag, but any other non-letter clears it, so in "ok. «да»" the quote stops
// "да" from being capitalised.
std::string capitalise_sentences(std::u32string_view text) {
  std::string out;
  bool capitalise_next = true;
  for (char32_t c : text) {
    if (capitalise_next && unicode::is_alphabetic(c)) {
      std::string letter;
      unicode::append_utf8(letter, c);
      out += unicode::to_upper(letter);
      capitalise_next = false;
      continue;
    }
    unicode::append_utf8(out, c);
    if (is_terminator(c))
      capitalise_next = true;
    else if (!unicode::is_white_space(c))
      capitalise_next = false;
  }
  return out;
}

bool ends_with_final_punctuation(std::u32string_view text) {
  std::u32string_view trimmed = trim32(text);
  if (trimmed.empty()) return false;
  char32_t last = trimmed.back();
  // A closing ':' or ';' also counts, so "list:" gets no full stop added.
  return is_terminator(last) || last == U':' || last == U';';
}

// Both normalised forms longer than 4 characters and agreeing in their first 5.
bool same_word_stem(const std::string& a, const std::string& b) {
  // Compares scalars, not bytes, so a two-byte Cyrillic letter counts once. Example: "большой" and
  // "большая" share "больш" and match; "красный" and "красивый" ("красн" against "краси") do not.
  std::u32string first = unicode::to_utf32(a);
  std::u32string second = unicode::to_utf32(b);
  return first.size() > 4 && second.size() > 4 && first.substr(0, 5) == second.substr(0, 5);
}

}  // namespace

// Only the ends are trimmed, so inner punctuation stays ("don't"). A word with no letters becomes
// the empty string.
std::string normalized_word(std::string_view word) {
  std::u32string scalars = unicode::to_utf32(word);
  std::u32string_view view = scalars;
  while (!view.empty() && !unicode::is_alphabetic(view.front())) view.remove_prefix(1);
  while (!view.empty() && !unicode::is_alphabetic(view.back())) view.remove_suffix(1);
  return unicode::to_lower(unicode::to_utf8(view));
}

std::string detect_lang(std::string_view text) {
  std::size_t cyrillic = 0;
  std::size_t latin = 0;
  for (char32_t c : unicode::to_utf32(text)) {
    if (c >= 0x0400 && c <= 0x04FF)
      ++cyrillic;
    else if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z'))
      ++latin;
  }
  // A tie, including text with no letters at all, gives "ru".
  return cyrillic >= latin ? "ru" : "en";
}

std::string basic_sentence_format(std::string_view text) {
  std::u32string scalars = unicode::to_utf32(text);
  std::u32string_view trimmed = trim32(scalars);
  // Whitespace-only input gives an empty string, with no full stop added.
  if (trimmed.empty()) return {};
  std::u32string spaced = normalise_spacing(trimmed);
  std::string out = capitalise_sentences(trim32(spaced));
  if (!ends_with_final_punctuation(unicode::to_utf32(out))) out.push_back('.');
  return out;
}

std::string fast_short_cleanup(std::string_view text) {
  std::vector<std::string> words = split_words(text);
  // With zero or one word there is nothing to deduplicate; the trimmed text goes straight to
  // formatting.
  if (words.size() <= 1) return basic_sentence_format(unicode::trim(text));

  std::vector<std::string> normalised;
  normalised.reserve(words.size());
  for (const std::string& word : words) normalised.push_back(normalized_word(word));

  std::vector<std::size_t> kept;  // indices into words
  std::size_t i = 0;
  while (i < words.size()) {
    // "очень X очень X'": a phrase restarted with a variant of the same word keeps only its second attempt.
    if (i + 3 < words.size() && normalised[i] == "очень" && normalised[i + 2] == "очень" &&
        same_word_stem(normalised[i + 1], normalised[i + 3])) {
      kept.push_back(i + 2);
      kept.push_back(i + 3);
      i += 4;
    } else if (!kept.empty() && normalised[kept.back()] == normalised[i]) {
      ++i;
    } else {
      kept.push_back(i);
      ++i;
    }
  }
  std::string joined;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) joined.push_back(' ');
    joined += words[kept[k]];
  }
  // The kept words keep their original spelling. Example: "the the cat" becomes "the cat", then
  // "The cat."
  return basic_sentence_format(joined);
}

}  // namespace sayvo::text
