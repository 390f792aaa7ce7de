#pragma once
// Writes store.json safely. Each save goes to a fresh 0600 temporary file in the same directory, is flushed to
// disk and renamed over store.json, so a crash or a full disk leaves the previous file whole. Saves are
// numbered when the record is copied (under the store lock); a save older than one already written is dropped,
// so an older copy never lands after a newer one. A file rejected at start-up is first moved aside as
// "store.json.invalid".
//
// Any thread. save() blocks on the file system and the credential store; it holds only its own lock.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "store/store.h"

namespace sayvo {

class StoreWriter {
 public:
  // Call while holding the store lock, when copying the record to save.
  std::uint64_t next_revision() { return revisions_.fetch_add(1, std::memory_order_relaxed) + 1; }

  void set_move_aside_on_first_save(bool rejected_file_present);

  // Best effort, like every save: failures are swallowed after the steps that can still run.
  void save(const std::filesystem::path& path, const Store& copy, std::uint64_t revision,
            platform::CredentialStore* credentials);

 private:
  std::mutex mutex_;
  std::atomic<std::uint64_t> revisions_{0};
  std::uint64_t last_saved_ = 0;
  bool move_aside_ = false;
};

// Replaces `path` with `bytes` through a temporary file, an fsync and a rename. The file ends with mode 0600.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace sayvo
