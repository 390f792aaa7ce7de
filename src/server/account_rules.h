#pragma once
// What the service accepts as a name, an e-mail address and a password, with the sentence shown when it does not.
// The sentences avoid the words the sign-in page maps to other messages ("network", "already", "taken").

#include <expected>
#include <string>
#include <string_view>

namespace sayvo::server {

constexpr std::size_t kMinPasswordChars = 6;  // the sign-in page asks for at least 6 characters

std::expected<std::string, std::string> checked_name(std::string_view raw);
std::expected<std::string, std::string> checked_email(std::string_view raw);
std::expected<void, std::string> checked_new_password(std::string_view password);

}  // namespace sayvo::server
