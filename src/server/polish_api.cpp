/*
 * Turns a polish request's JSON body into a reply: it checks `text`, `lang` and `dictionary` in
 * that order, answers 400 with the first problem found, then passes the values to the Polisher. It
 * also guesses a transcript's language from its letters.
 */
#include "server/polish_api.h"

#include "core/unicode.h"

namespace sayvo::server {

std::string guess_language(std::string_view text) {
  std::size_t cyrillic = 0;
  std::size_t letters = 0;
  for (char32_t c : unicode::to_utf32(text)) {
    if (!unicode::is_alphabetic(c)) continue;
    ++letters;
    if (c >= 0x0400 && c <= 0x04FF) ++cyrillic;
  }
  // Only letters count, and Cyrillic must be a strict majority. For "Привет ok", 6 of 8 letters
  // are Cyrillic, so 12 > 8 gives "ru"; a 2-of-4 tie gives "en".
  return letters > 0 && cyrillic * 2 > letters ? "ru" : "en";
}

ApiReply polish_request(const Polisher& polisher, const Json& body) {
  if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
    return detail_reply(400, "text must be a string");
  const std::string& text = body["text"].get_ref<const std::string&>();
  if (!unicode::is_valid_utf8(text)) return detail_reply(400, "text must be valid UTF-8");
  std::string lang = "en";
  if (auto found = body.find("lang"); found != body.end() && !found->is_null()) {
    if (!found->is_string()) return detail_reply(400, "lang must be a string");
    // Any string other than "ru" becomes "en" rather than an error.
    lang = *found == "ru" ? "ru" : "en";
  }
  std::vector<std::string> dictionary;
  if (auto found = body.find("dictionary"); found != body.end() && !found->is_null()) {
    if (!found->is_array() || found->size() > kMaxPolishDictionaryWords)
      return detail_reply(400, "dictionary must be a list of at most 1000 words");
    for (const Json& word : *found) {
      if (!word.is_string()) return detail_reply(400, "dictionary must be a list of at most 1000 words");
      dictionary.push_back(word.get<std::string>());
    }
  }
  return ApiReply{200, OrderedJson{{"text", polisher.polish(text, lang, dictionary)}}};
}

}  // namespace sayvo::server
