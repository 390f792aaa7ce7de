#include "server/credentials.h"

#include <sodium.h>

#include <array>
#include <stdexcept>

namespace sayvo::server {
namespace {

// sodium_init picks the fastest implementations and opens the random source; it must finish before any other
// call. A function-local static makes the one call thread-safe and remembers whether it worked.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

void require_sodium() {
  if (!sodium_ready()) throw std::runtime_error("libsodium failed to initialise");
}

template <std::size_t N>
std::string to_hex(const std::array<unsigned char, N>& bytes) {
  std::string hex(2 * N + 1, '\0');  // sodium_bin2hex writes a terminating NUL
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

}  // namespace

std::expected<std::string, std::string> hash_password(std::string_view password) {
  if (!sodium_ready()) return std::unexpected("libsodium failed to initialise");
  std::array<char, crypto_pwhash_STRBYTES> stored{};
  if (crypto_pwhash_str(stored.data(), password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return std::unexpected("out of memory while hashing a password");
  return std::string(stored.data());
}

bool verify_password(std::string_view password, const std::string& stored_hash) {
  if (!sodium_ready()) return false;
  return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

std::string new_session_token() {
  require_sodium();
  std::array<unsigned char, 32> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string token = to_hex(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return token;
}

std::string token_hash(std::string_view token) {
  require_sodium();
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
  return to_hex(digest);
}

}  // namespace sayvo::server
