#pragma once
// Which addresses the app's HTTP client may reach: https anywhere; plain http only to this computer (the
// built-in service) or to an address the user set in a TEMBRO_*_URL variable. No other protocol libcurl knows
// (gopher, dict, smb, telnet, file…) is ever used: each could carry our requests to a local service.

#include <expected>
#include <string>
#include <string_view>

namespace sayvo {

// "scheme://host:port" in lower case, without user information; empty when `url` has no authority.
std::string url_origin(std::string_view url);

// The address names this computer (localhost, 127.x.x.x, [::1]).
bool url_on_this_computer(std::string_view url);

// Fails with "refused address: {reason}".
std::expected<void, std::string> check_request_url(std::string_view url);

}  // namespace sayvo
