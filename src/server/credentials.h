#pragma once
// Passwords and session tokens (libsodium). Thread-safe.

#include <expected>
#include <string>
#include <string_view>

namespace sayvo::server {

// Argon2id (crypto_pwhash_str, interactive limits). An error text only when memory runs out.
std::expected<std::string, std::string> hash_password(std::string_view password);
bool verify_password(std::string_view password, const std::string& stored_hash);

// 256 random bits as 64 lower-case hex characters.
std::string new_session_token();
// The hex SHA-256 of a token: what storage keeps instead of the token.
std::string token_hash(std::string_view token);

}  // namespace sayvo::server
