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

struct CredentialError {
  std::string message;
  // The bus answered that nothing provides the Secret Service (no keyring on this desktop), as opposed to a
  // keyring that is locked, slow or not started yet.
  bool no_service = false;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The token, or nullopt when the store answered that no item exists. An error says nothing about the item.
  virtual std::expected<std::optional<std::string>, CredentialError> read_token() = 0;
  // Creates the item or replaces its secret.
  virtual std::expected<void, CredentialError> write_token(const std::string& token) = 0;
  // A missing item is not an error.
  virtual std::expected<void, CredentialError> delete_token() = 0;
};

std::shared_ptr<CredentialStore> make_system_credential_store();

}  // namespace sayvo::platform
