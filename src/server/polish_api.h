#pragma once
// The polish endpoint: {"dictionary": [...], "lang": "en"|"ru", "text": "..."} → {"text": "..."}.

#include "server/api_reply.h"
#include "server/polisher.h"

namespace sayvo::server {

constexpr std::size_t kMaxPolishDictionaryWords = 1000;

ApiReply polish_request(const Polisher& polisher, const Json& body);

// "ru" when most letters are Cyrillic, otherwise "en": the recognition endpoint has no language from the app.
std::string guess_language(std::string_view text);

}  // namespace sayvo::server
