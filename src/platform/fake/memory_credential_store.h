#pragma once
// An in-memory credential store for tests: holds at most one token and can be told to fail.

#include <mutex>

#include "platform/credential_store.h"

namespace sayvo::platform {

class MemoryCredentialStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, std::string> read_token() override;
  std::expected<void, std::string> write_token(const std::string& token) override;
  std::expected<void, std::string> delete_token() override;

  // Test controls.
  void set_failure(std::optional<std::string> error);
  std::optional<std::string> stored() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> token_;
  std::optional<std::string> failure_;
};

}  // namespace sayvo::platform
