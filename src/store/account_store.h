#pragma once
// The user's record and everything that keeps it: where store.json lives, the writer that orders its saves, the
// credential store that holds the token, and the polish switch read on every dictation.
//
// Any thread. The record's lock is never held across a save, a network request or a thread join.

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/mutex.h"
#include "platform/credential_store.h"
#include "store/store.h"
#include "store/store_writer.h"

namespace sayvo {

class AccountStore {
 public:
  explicit AccountStore(std::shared_ptr<platform::CredentialStore> credentials)
      : credentials_(std::move(credentials)) {}

  // Loads `path` and saves there from now on. Never fails: a missing, unreadable or invalid file gives the default
  // record (store.h says what then becomes of the file). Clears the temporary files killed saves left there.
  void load(const std::filesystem::path& path);

  // The record, for reading and changing it under its lock; call persist() after releasing it.
  Mutex<Store>& record() { return record_; }
  // A copy made under the lock; the default record when the lock is poisoned.
  Store snapshot();
  // false when the lock is poisoned.
  bool onboarding_done();

  // Saves the current record. The in-memory record stays authoritative either way; a failure (logged by the
  // writer) is returned for a caller that wants to say so.
  std::expected<void, std::string> persist();

  // Where persist() writes; absent when the configuration folder could not be resolved.
  std::optional<std::filesystem::path> path();
  void set_path(std::optional<std::filesystem::path> path);
  StoreWriter& writer() { return writer_; }

  // The keyring said at load that this desktop has no Secret Service: the session ends when the app quits.
  bool keyring_missing() const { return keyring_missing_.load(); }

  // Takes effect even when the record cannot store it.
  bool polish_enabled() const { return polish_enabled_.load(); }
  void set_polish_enabled(bool enabled) { polish_enabled_.store(enabled); }

 private:
  std::shared_ptr<platform::CredentialStore> credentials_;
  Mutex<Store> record_;
  Mutex<std::optional<std::filesystem::path>> path_;
  StoreWriter writer_;
  std::atomic<bool> polish_enabled_{false};  // off until the record is loaded
  std::atomic<bool> keyring_missing_{false};
};

}  // namespace sayvo
