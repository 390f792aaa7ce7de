#include "platform/fake/memory_credential_store.h"

namespace sayvo::platform {

std::expected<std::optional<std::string>, std::string> MemoryCredentialStore::read_token() {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  return token_;
}

std::expected<void, std::string> MemoryCredentialStore::write_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  token_ = token;
  return {};
}

std::expected<void, std::string> MemoryCredentialStore::delete_token() {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  token_.reset();
  return {};
}

void MemoryCredentialStore::set_failure(std::optional<std::string> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::optional<std::string> MemoryCredentialStore::stored() const {
  std::lock_guard lock(mutex_);
  return token_;
}

}  // namespace sayvo::platform
