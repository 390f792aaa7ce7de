#pragma once
// Who a bearer token belongs to. Tokens are looked up by their hash only.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "server/storage.h"

namespace sayvo::server {

// The token from an "Authorization: Bearer …" header value, or nothing when the header is absent or malformed.
std::optional<std::string> bearer_token(std::string_view authorization_header);

// The account of a valid token; nothing for an unknown token; an error text when storage fails.
std::expected<std::optional<Account>, std::string> account_for_token(Storage& storage, std::string_view token);

}  // namespace sayvo::server
