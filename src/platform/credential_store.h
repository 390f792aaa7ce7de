#pragma once
// The system credential store holding the one session-token item (service = bundle identifier,
// account = "session_token"). Linux: libsecret (Secret Service); tests: an in-memory fake.
//
// Called from whichever thread saves the store or loads it; calls may block on IPC but are bounded by a
// time-out, never by a user prompt. Errors are the library's texts; callers treat them as best effort.

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace sayvo::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The token, or nullopt when no item exists.
  virtual std::expected<std::optional<std::string>, std::string> read_token() = 0;
  // Creates the item or replaces its secret.
  virtual std::expected<void, std::string> write_token(const std::string& token) = 0;
  // A missing item is not an error.
  virtual std::expected<void, std::string> delete_token() = 0;
};

std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace sayvo::platform
