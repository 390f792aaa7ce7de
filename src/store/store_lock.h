#pragma once
// The advisory lock that keeps the processes sharing one store.json (the app, a second instance, sayvo-cli) from
// interleaving their work on the file: an exclusive flock(2) on "store.json.lock" beside it, held while the file
// is read at start-up and around each save. The lock file is never removed (removing it would let two processes
// lock two different files); the kernel drops the lock when its holder exits, however it exits.
//
// Any thread. acquire() blocks for at most its time-out.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace sayvo {

// Long enough for any save another process may be in the middle of; short enough that a stuck holder gives an
// error the user sees instead of a frozen window.
inline constexpr std::chrono::milliseconds kStoreLockTimeout{1000};

class StoreLock {
 public:
  // Errors: "cannot open {lock file}: {}", "cannot lock {lock file}: {}", "store.json is locked by another process".
  static std::expected<StoreLock, std::string> acquire(const std::filesystem::path& store_path,
                                                       std::chrono::milliseconds timeout = kStoreLockTimeout);

  StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  StoreLock& operator=(StoreLock&&) = delete;
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace sayvo
