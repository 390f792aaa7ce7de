/*
 * Validates sign-up input. The name and email are trimmed and returned in their accepted form,
 * while the password is only checked and never altered. Each check returns the message of the
 * first rule that fails, worded for the user.
 */
#include "server/account_rules.h"

#include "core/unicode.h"

namespace sayvo::server {
namespace {

constexpr std::size_t kMaxNameChars = 100;
constexpr std::size_t kMaxEmailBytes = 254;
constexpr std::size_t kMaxPasswordBytes = 1024;

// Works on decoded code points, so multi-byte spaces count as well as C0 controls and DEL.
bool has_control_or_space(std::string_view text) {
  for (char32_t c : unicode::to_utf32(text))
    if (c < 0x20 || c == 0x7f || unicode::is_white_space(c)) return true;
  return false;
}

}  // namespace

std::expected<std::string, std::string> checked_name(std::string_view raw) {
  std::string_view name = unicode::trim(raw);
  if (!unicode::is_valid_utf8(name)) return std::unexpected("The name must be valid text.");
  if (name.empty()) return std::unexpected("Please enter your name.");
  // Counts code points, not bytes: a name of 100 Cyrillic letters is 200 bytes and still passes.
  if (unicode::count_scalars(name) > kMaxNameChars)
    return std::unexpected("The name must be at most 100 characters long.");
  for (char32_t c : unicode::to_utf32(name))
    if (c < 0x20 || c == 0x7f) return std::unexpected("The name must not contain control characters.");
  return std::string(name);
}

std::expected<std::string, std::string> checked_email(std::string_view raw) {
  std::string_view email = unicode::trim(raw);
  const std::string message = "Please enter a valid email address.";
  // Every email failure shares one message, and the 254 limit is counted in bytes.
  if (email.empty() || email.size() > kMaxEmailBytes || !unicode::is_valid_utf8(email) || has_control_or_space(email))
    return std::unexpected(message);
  auto at = email.find('@');
  if (at == std::string_view::npos || at == 0 || email.find('@', at + 1) != std::string_view::npos)
    return std::unexpected(message);
  std::string_view domain = email.substr(at + 1);
  auto dot = domain.find('.');
  if (domain.empty() || dot == std::string_view::npos || dot == 0 || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos)
    return std::unexpected(message);
  return std::string(email);
}

std::expected<void, std::string> checked_new_password(std::string_view password) {
  if (!unicode::is_valid_utf8(password)) return std::unexpected("The password must be valid text.");
  if (unicode::count_scalars(password) < kMinPasswordChars)
    return std::unexpected("The password must be at least 6 characters long.");
  // The minimum counts characters and the maximum counts bytes: six 4-byte emoji pass at 24 bytes.
  if (password.size() > kMaxPasswordBytes) return std::unexpected("The password must be at most 1024 bytes long.");
  return {};
}

}  // namespace sayvo::server
