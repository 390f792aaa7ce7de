#pragma once
// Writes store.json safely. Each save goes to a fresh 0600 temporary file in the same directory, is flushed to
// disk and renamed over store.json, so a crash or a full disk leaves the previous file whole. Saves are
// numbered when the record is copied (under the store lock); a save older than one already written is dropped,
// so an older copy never lands after a newer one. Each save holds the file lock (store_lock.h), so two processes
// never interleave theirs. What loading found decides the rest: a rejected file is first moved aside under a
// name no other rejected file has ("store.json.invalid", then "store.json.invalid.1", ...); a file that could
// not be read is never replaced, and every save says so instead.
//
// Any thread. save() blocks on the file system, the file lock and the credential store; it holds only its own
// lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/credential_store.h"
#include "store/store.h"

namespace sayvo {

class StoreWriter {
 public:
  // Call while holding the store lock, when copying the record to save.
  std::uint64_t next_revision() { return revisions_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // What loading found at the path this writer saves to, and what the credential store answered for the token.
  void follow_load(StoreFile found, SavedToken token);

  // The token goes to the credential store whatever happens to the file, but only when it differs from what the
  // store last answered or was given: a new token is written, a cleared one (sign-out, a refused session)
  // deleted, and an item that could not be read is left alone. Returns why the file was not written (also logged
  // as "store not saved: {}"); a save dropped as older than one already written is no failure.
  std::expected<void, std::string> save(const std::filesystem::path& path, const Store& copy, std::uint64_t revision,
                                        platform::CredentialStore* credentials);

 private:
  void save_token(const std::optional<std::string>& token, platform::CredentialStore& credentials);

  std::mutex mutex_;
  std::atomic<std::uint64_t> revisions_{0};
  std::uint64_t last_saved_ = 0;
  StoreFile found_ = StoreFile::missing;
  SavedToken saved_token_ = std::unexpected(platform::CredentialError{"not read"});
};

// Replaces `path` with `bytes` through a temporary file, an fsync and a rename. The file ends with mode 0600.
// Errors: the system's text of the step that failed.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

// Removes the temporary files of write_file_atomically beside `path` untouched for at least `min_age`: what a
// crash or a kill in the middle of a save left. A younger one may belong to a save in progress. Returns how many
// were removed.
std::size_t sweep_stale_temporaries(const std::filesystem::path& path,
                                    std::chrono::seconds min_age = std::chrono::seconds(60));

}  // namespace sayvo
