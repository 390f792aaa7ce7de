#include "core/url_policy.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sayvo {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

// The host of an origin "scheme://host:port", without the port ("[::1]" keeps its brackets).
std::string_view host_of(std::string_view origin) {
  // Callers pass only non-empty results of url_origin, which always contain "://".
  std::string_view rest = origin.substr(origin.find("://") + 3);
  if (rest.starts_with("[")) return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool loopback(std::string_view host) {
  return host == "localhost" || host == "[::1]" ||
         (host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string_view::npos);
}

bool set_by_the_user(const std::string& origin) {
  for (const char* variable : {"TEMBRO_API_URL", "TEMBRO_ADMIN_URL", "TEMBRO_ASR_URL", "TEMBRO_POLISH_URL"})
    if (const char* value = std::getenv(variable); value != nullptr && url_origin(value) == origin) return true;
  return false;
}

}  // namespace

std::string url_origin(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return "";
  std::string_view authority = url.substr(scheme_end + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  // A URL with nothing after "://" has no origin and is refused by check_request_url.
  if (authority.empty()) return "";
  return lower(url.substr(0, scheme_end)) + "://" + lower(authority);
}

bool url_on_this_computer(std::string_view url) {
  const std::string origin = url_origin(url);
  return !origin.empty() && loopback(host_of(origin));
}

std::expected<void, std::string> check_request_url(std::string_view url) {
  const std::string origin = url_origin(url);
  if (origin.starts_with("https://")) return {};
  if (origin.starts_with("http://")) {
    if (loopback(host_of(origin)) || set_by_the_user(origin)) return {};
    return std::unexpected("refused address: plain http goes only to this computer or a TEMBRO_*_URL address");
  }
  return std::unexpected("refused address: only https and http are used");
}

}  // namespace sayvo
