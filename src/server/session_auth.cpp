/*
 * Pulls the token out of a Bearer header and finds its account through storage by the token's
 * hash.
 */
#include "server/session_auth.h"

#include "server/credentials.h"

namespace sayvo::server {

std::optional<std::string> bearer_token(std::string_view header) {
  constexpr std::string_view kScheme = "Bearer ";
  // The scheme must match exactly, capital B included, and be followed by at least one character,
  // so "Bearer " alone gives nothing.
  if (header.size() <= kScheme.size() || header.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  std::string_view token = header.substr(kScheme.size());
  // Our tokens are hex; anything else cannot match and need not reach the database.
  if (token.size() > 256) return std::nullopt;
  for (char c : token)
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7f) return std::nullopt;
  return std::string(token);
}

std::expected<std::optional<Account>, std::string> account_for_token(Storage& storage, std::string_view token) {
  auto user = storage.session_user(token_hash(token));
  if (!user) return std::unexpected(user.error());
  // An unknown token gives an empty optional, kept apart from a storage error.
  if (!*user) return std::optional<Account>();
  return storage.find_account(**user);
}

}  // namespace sayvo::server
