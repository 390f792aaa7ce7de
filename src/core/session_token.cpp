/*
 * Accepts a token only if it is 1 to kMaxSessionTokenBytes bytes of 0x21–0x7e, and only then wraps
 * it in a bearer Authorization header; an absent or invalid token yields no header at all.
 */
#include "core/session_token.h"

#include <algorithm>

#include "core/endpoints.h"

namespace sayvo::service {

bool is_valid_session_token(std::string_view token) {
  return !token.empty() && token.size() <= kMaxSessionTokenBytes &&
         std::ranges::all_of(token, [](char c) { return c >= '\x21' && c <= '\x7e'; });
}

std::optional<HttpHeader> authorization_header(const std::optional<std::string>& token) {
  if (!token || !is_valid_session_token(*token)) return std::nullopt;
  return HttpHeader{"Authorization", bearer(*token)};
}

}  // namespace sayvo::service
