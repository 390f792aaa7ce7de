#include "server/polish_rules.h"

#include "core/unicode.h"

#include <algorithm>
#include <array>
#include <optional>

namespace sayvo::server {
namespace {

// The text is cut into words and single punctuation marks. A mark is split off only at a word's edges, so
// "3.5", "example.com" and "10:30" stay whole.
struct Token {
  std::string text;
  bool is_mark = false;
  bool exact = false;      // a dictionary spelling: never re-cased
  std::string lower;       // the whole word, lower-cased
  std::string core_lower;  // the word without leading and trailing non-alphanumerics, lower-cased
  std::string prefix;      // those leading characters ("(", a quote)
  std::string suffix;      // and the trailing ones
};

constexpr std::array<std::string_view, 9> kFillers = {"um", "uh", "er", "erm", "hmm", "э", "ээ", "эм", "ммм"};
constexpr std::array<std::string_view, 9> kPronounI = {"i", "i'm", "i've", "i'll", "i'd", "i’m", "i’ve", "i’ll", "i’d"};

bool is_mark(char32_t c) {
  return c == U',' || c == U'.' || c == U'!' || c == U'?' || c == U';' || c == U':' || c == U'…';
}

bool ends_sentence(const Token& token) {
  return token.is_mark && (token.text == "." || token.text == "!" || token.text == "?" || token.text == "…");
}

bool is_comma_like(const Token& token) { return token.is_mark && !ends_sentence(token); }

bool is_word_char(char32_t c) { return unicode::is_alphabetic(c) || (c >= U'0' && c <= U'9'); }

bool is_filler(const Token& token) {
  return !token.is_mark && std::ranges::find(kFillers, token.lower) != kFillers.end();
}

Token make_mark(char32_t c) {
  Token token;
  token.is_mark = true;
  unicode::append_utf8(token.text, c);
  return token;
}

Token make_word(std::u32string_view word) {
  std::size_t begin = 0;
  while (begin < word.size() && !is_word_char(word[begin])) ++begin;
  std::size_t end = word.size();
  while (end > begin && !is_word_char(word[end - 1])) --end;
  Token token;
  token.text = unicode::to_utf8(word);
  token.lower = unicode::to_lower(token.text);
  token.core_lower = unicode::to_lower(unicode::to_utf8(word.substr(begin, end - begin)));
  token.prefix = unicode::to_utf8(word.substr(0, begin));
  token.suffix = unicode::to_utf8(word.substr(end));
  return token;
}

void append_chunk(std::u32string_view chunk, std::vector<Token>& tokens) {
  std::size_t begin = 0;
  while (begin < chunk.size() && is_mark(chunk[begin])) tokens.push_back(make_mark(chunk[begin++]));
  std::size_t end = chunk.size();
  while (end > begin && is_mark(chunk[end - 1])) --end;
  if (end > begin) tokens.push_back(make_word(chunk.substr(begin, end - begin)));
  for (std::size_t i = end; i < chunk.size(); ++i) tokens.push_back(make_mark(chunk[i]));
}

std::vector<Token> tokenize(std::string_view text) {
  std::u32string scalars = unicode::to_utf32(text);
  std::u32string_view rest(scalars);
  std::vector<Token> tokens;
  while (!rest.empty()) {
    std::size_t start = 0;
    while (start < rest.size() && unicode::is_white_space(rest[start])) ++start;
    std::size_t stop = start;
    while (stop < rest.size() && !unicode::is_white_space(rest[stop])) ++stop;
    if (stop > start) append_chunk(rest.substr(start, stop - start), tokens);
    rest.remove_prefix(stop);
  }
  return tokens;
}

// A filler goes with the comma that follows it: "um, so" → "so".
std::vector<Token> drop_fillers(std::vector<Token> tokens) {
  std::vector<Token> kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!is_filler(tokens[i])) {
      kept.push_back(std::move(tokens[i]));
      continue;
    }
    if (i + 1 < tokens.size() && tokens[i + 1].is_mark && tokens[i + 1].text == ",") ++i;
  }
  return kept;
}

// --- Dictionary -------------------------------------------------------------------------------------------------

struct Affixes {
  std::string prefix;
  std::string suffix;
};

using Entry = std::vector<Token>;

std::vector<Entry> dictionary_entries(const std::vector<std::string>& dictionary) {
  std::vector<Entry> entries;
  for (const std::string& word : dictionary) {
    Entry entry = tokenize(word);
    if (!entry.empty()) entries.push_back(std::move(entry));
  }
  // A longer entry wins over one it starts with ("New York City" over "New York").
  std::ranges::stable_sort(entries, [](const Entry& a, const Entry& b) { return a.size() > b.size(); });
  return entries;
}

// Whether `entry` matches the tokens from `at`, and which quotes or brackets around the match to keep.
std::optional<Affixes> match_entry(const std::vector<Token>& tokens, std::size_t at, const Entry& entry) {
  if (at + entry.size() > tokens.size()) return std::nullopt;
  Affixes affixes;
  for (std::size_t j = 0; j < entry.size(); ++j) {
    const Token& token = tokens[at + j];
    const Token& wanted = entry[j];
    if (token.is_mark || wanted.is_mark) {
      if (token.is_mark && wanted.is_mark && token.text == wanted.text) continue;
      return std::nullopt;
    }
    if (token.lower == wanted.lower) continue;
    bool first = j == 0;
    bool last = j + 1 == entry.size();
    bool core_match =
        token.core_lower == wanted.lower && (first || token.prefix.empty()) && (last || token.suffix.empty());
    if (!core_match) return std::nullopt;
    if (first) affixes.prefix = token.prefix;
    if (last) affixes.suffix = token.suffix;
  }
  return affixes;
}

void append_entry(const Entry& entry, const Affixes& affixes, std::vector<Token>& out) {
  std::size_t first = out.size();
  for (Token token : entry) {
    token.exact = true;
    out.push_back(std::move(token));
  }
  out[first].text.insert(0, affixes.prefix);
  out.back().text += affixes.suffix;
}

// The first entry matching at `at`, with the affixes to keep around it.
std::optional<std::pair<const Entry*, Affixes>> find_entry(const std::vector<Token>& tokens, std::size_t at,
                                                           const std::vector<Entry>& entries) {
  if (tokens[at].is_mark) return std::nullopt;
  for (const Entry& entry : entries)
    if (auto affixes = match_entry(tokens, at, entry)) return std::pair{&entry, std::move(*affixes)};
  return std::nullopt;
}

std::vector<Token> restore_dictionary(std::vector<Token> tokens, const std::vector<Entry>& entries) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < tokens.size()) {
    auto found = find_entry(tokens, i, entries);
    if (!found) {
      out.push_back(std::move(tokens[i++]));
      continue;
    }
    append_entry(*found->first, found->second, out);
    i += found->first->size();
  }
  return out;
}

// --- Punctuation and capitals -----------------------------------------------------------------------------------

// Marks left without a word before them (after a dropped filler, at the start) or a comma right before a
// sentence end go; the text ends with a sentence end.
std::vector<Token> tidy_marks(std::vector<Token> tokens) {
  std::vector<Token> out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    bool after_word = !out.empty() && !out.back().is_mark;
    bool before_end = i + 1 < tokens.size() && ends_sentence(tokens[i + 1]);
    if (tokens[i].is_mark && (out.empty() || (is_comma_like(tokens[i]) && (!after_word || before_end)))) continue;
    out.push_back(std::move(tokens[i]));
  }
  while (!out.empty() && is_comma_like(out.back())) out.pop_back();
  if (!out.empty() && !ends_sentence(out.back())) out.push_back(make_mark(U'.'));
  return out;
}

bool has_word_char(std::string_view text) { return std::ranges::any_of(unicode::to_utf32(text), is_word_char); }

void capitalise_first_letter(Token& token) {
  std::u32string scalars = unicode::to_utf32(token.text);
  auto first = std::ranges::find_if(scalars, is_word_char);
  if (first == scalars.end() || !unicode::is_alphabetic(*first)) return;
  auto index = static_cast<std::size_t>(first - scalars.begin());
  std::string upper = unicode::to_upper(unicode::to_utf8(std::u32string_view(&*first, 1)));
  token.text = unicode::to_utf8(std::u32string_view(scalars).substr(0, index)) + upper +
               unicode::to_utf8(std::u32string_view(scalars).substr(index + 1));
}

// English "i", "i'm", "i've": the core starts with an ASCII "i" right after the prefix.
void capitalise_pronoun_i(Token& token) {
  if (std::ranges::find(kPronounI, token.core_lower) != kPronounI.end()) token.text[token.prefix.size()] = 'I';
}

void apply_capitals(std::vector<Token>& tokens, bool english) {
  bool sentence_start = true;
  for (Token& token : tokens) {
    if (token.is_mark) {
      sentence_start = sentence_start || ends_sentence(token);
      continue;
    }
    if (token.exact) {
      sentence_start = false;
      continue;
    }
    if (english) capitalise_pronoun_i(token);
    if (sentence_start) capitalise_first_letter(token);
    if (has_word_char(token.text)) sentence_start = false;
  }
}

std::string join(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!token.is_mark && !out.empty()) out += ' ';
    out += token.text;
  }
  return out;
}

// --- Reply checks -----------------------------------------------------------------------------------------------

enum class Script { none, latin, cyrillic };

Script main_script(std::string_view text) {
  std::size_t latin = 0;
  std::size_t cyrillic = 0;
  for (char32_t c : unicode::to_utf32(text)) {
    if (!unicode::is_alphabetic(c)) continue;
    if (c >= 0x0400 && c <= 0x052F)
      ++cyrillic;
    else if (c < 0x0250)
      ++latin;
  }
  if (latin == cyrillic) return Script::none;
  return latin > cyrillic ? Script::latin : Script::cyrillic;
}

// The lower-cased words without surrounding punctuation, fillers left out.
std::vector<std::string> content_words(std::string_view text) {
  std::vector<std::string> words;
  for (const Token& token : tokenize(text))
    if (!token.is_mark && !is_filler(token) && !token.core_lower.empty()) words.push_back(token.core_lower);
  return words;
}

std::size_t words_length(const std::vector<std::string>& words) {
  std::size_t length = words.empty() ? 0 : words.size() - 1;
  for (const std::string& word : words) length += unicode::count_scalars(word);
  return length;
}

bool length_is_close(const std::vector<std::string>& input_words, std::string_view reply) {
  constexpr double kMinRatio = 0.5;
  constexpr double kMaxRatio = 1.6;
  constexpr double kSlackScalars = 8;  // "ok" → "OK, yes." is still a cleanup
  auto input_length = static_cast<double>(words_length(input_words));
  auto reply_length = static_cast<double>(unicode::count_scalars(unicode::trim(reply)));
  return reply_length >= input_length * kMinRatio - kSlackScalars &&
         reply_length <= input_length * kMaxRatio + kSlackScalars;
}

// How many input words the reply keeps, each reply word accounting for one input word.
std::size_t shared_word_count(const std::vector<std::string>& input_words, std::vector<std::string> reply_words) {
  std::size_t shared = 0;
  for (const std::string& word : input_words) {
    auto found = std::ranges::find(reply_words, word);
    if (found == reply_words.end()) continue;
    reply_words.erase(found);
    ++shared;
  }
  return shared;
}

}  // namespace

std::string polish_with_rules(std::string_view text, std::string_view lang,
                              const std::vector<std::string>& dictionary) {
  std::vector<Token> tokens = drop_fillers(tokenize(text));
  tokens = tidy_marks(restore_dictionary(std::move(tokens), dictionary_entries(dictionary)));
  apply_capitals(tokens, lang != "ru");
  return join(tokens);
}

bool looks_like_cleaned_version(std::string_view input, std::string_view reply) {
  constexpr double kMinSharedShare = 0.6;
  std::vector<std::string> input_words = content_words(input);
  std::vector<std::string> reply_words = content_words(reply);
  if (input_words.empty()) return reply_words.empty();
  Script input_script = main_script(input);
  Script reply_script = main_script(reply);
  if (input_script != Script::none && reply_script != Script::none && input_script != reply_script) return false;
  if (!length_is_close(input_words, reply)) return false;
  // Most input words kept, and most reply words taken from the input: an answer that quotes the question
  // ("remind me to call mom" → "Sure, I will remind you to call your mom.") fails the second.
  auto shared = static_cast<double>(shared_word_count(input_words, reply_words));
  return shared >= kMinSharedShare * static_cast<double>(input_words.size()) &&
         shared >= kMinSharedShare * static_cast<double>(reply_words.size());
}

}  // namespace sayvo::server
