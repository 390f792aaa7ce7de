#pragma once
// An in-memory credential store for tests: holds at most one token, counts the calls that reach it and can be
// told to fail.

#include <mutex>

#include "platform/credential_store.h"

namespace sayvo::platform {

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, CredentialError> read_token() override;
  std::expected<void, CredentialError> write_token(const std::string& token) override;
  std::expected<void, CredentialError> delete_token() override;

  // Calls made so far, failed ones included.
  struct Calls {
    int reads = 0;
    int writes = 0;
    int deletes = 0;
    bool operator==(const Calls&) const = default;
  };

  // Test controls: a failure for every call, or for reads only (a locked keyring, a missing service).
  void set_failure(std::optional<CredentialError> error);
  void set_read_failure(std::optional<CredentialError> error);
  std::optional<std::string> stored() const;
  Calls calls() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<CredentialError> failure_;
  std::optional<CredentialError> read_failure_;
  Calls calls_;
};

}  // namespace sayvo::platform
