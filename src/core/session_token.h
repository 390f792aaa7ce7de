#pragma once
// The session token, where it enters (a sign-in or registration reply) and where it leaves (the Authorization
// header). A token is 1 to 4 096 bytes of printable ASCII without spaces (0x21–0x7e): a line break would end the
// header and start another of the service's choosing, and anything else non-printable has no place in a header.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_client.h"

namespace sayvo::service {

inline constexpr std::size_t kMaxSessionTokenBytes = 4096;

bool is_valid_session_token(std::string_view token);

// {"Authorization", "Bearer {token}"}; nothing without a token or for one that is not valid, which then goes
// nowhere (the request is made without it).
std::optional<HttpHeader> authorization_header(const std::optional<std::string>& token);

}  // namespace sayvo::service
