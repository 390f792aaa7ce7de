/*
 * Serves the single token from memory under one mutex, counting each call before any scripted
 * failure so failed calls are counted too.
 */
#include "platform/fake/memory_credential_store.h"

namespace sayvo::platform {

std::expected<std::optional<std::string>, CredentialError> MemoryCredentialStore::read_token() {
  std::lock_guard lock(mutex_);
  ++calls_.reads;
  // The failure for every call is checked before the read-only one, so when both are set a read
  // reports the general error.
  if (failure_) return std::unexpected(*failure_);
  if (read_failure_) return std::unexpected(*read_failure_);
  return token_;
}

std::expected<void, CredentialError> MemoryCredentialStore::write_token(const std::string& token) {
  std::lock_guard lock(mutex_);
  ++calls_.writes;
  if (failure_) return std::unexpected(*failure_);
  token_ = token;
  return {};
}

std::expected<void, CredentialError> MemoryCredentialStore::delete_token() {
  std::lock_guard lock(mutex_);
  ++calls_.deletes;
  if (failure_) return std::unexpected(*failure_);
  // Deleting when no token is held still succeeds, as the interface requires for a missing item.
  token_.reset();
  return {};
}

void MemoryCredentialStore::set_failure(std::optional<CredentialError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

void MemoryCredentialStore::set_read_failure(std::optional<CredentialError> error) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(error);
}

std::optional<std::string> MemoryCredentialStore::stored() const {
  std::lock_guard lock(mutex_);
  return token_;
}

MemoryCredentialStore::Calls MemoryCredentialStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace sayvo::platform
