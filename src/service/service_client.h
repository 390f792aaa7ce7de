#pragma once
// Calls to the remote service: GraphQL, the admin API, the health probe, and opening URLs.
// All blocking; failures are the system's message texts.

#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "platform/opener.h"
#include "service/timeouts.h"

namespace sayvo::service {

// POST {"query", "variables"} to the GraphQL endpoint. The data member (null when absent), or: the network
// message (transport failure, logged), "invalid server response: {}", "server error: {}", the server's first
// error message, "request failed".
std::expected<Json, std::string> gql(const std::string& document, const Json& variables,
                                     const std::optional<std::string>& token,
                                     std::chrono::milliseconds timeout = ServiceTimeouts{}.graphql);

// GET/POST {admin base without trailing "/"}{path} with the bearer token. The parsed body, or
// "admin API request failed: {}" / "bad admin response: {}".
std::expected<Json, std::string> admin_api_get(const std::string& path, const std::string& token,
                                               std::chrono::milliseconds timeout = ServiceTimeouts{}.admin_api);
std::expected<Json, std::string> admin_api_post(const std::string& path, const std::string& token, const Json& body,
                                                std::chrono::milliseconds timeout = ServiceTimeouts{}.admin_api);

// Reachable: any reply below 500 but a redirect (never followed, so nothing answers there); false for 5xx,
// redirects and transport failures.
bool server_health(const std::string& url, std::chrono::milliseconds timeout = ServiceTimeouts{}.health);

// Only "https://", "http://" and the desktop's own settings addresses (macOS: "x-apple."); anything else is
// "blocked url scheme".
std::expected<void, std::string> open_url(platform::Opener& opener, const std::string& url);

constexpr char kNetworkError[] = "network error — check your connection";

}  // namespace sayvo::service
