/*
 * Gives one process at a time exclusive use of a store file. acquire opens or creates the lock
 * file, then retries a non-blocking flock every 10 ms until the deadline. It returns a move-only
 * StoreLock that owns the descriptor, and destroying that StoreLock closes the descriptor and
 * releases the lock.
 */
#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace sayvo {

std::expected<StoreLock, std::string> StoreLock::acquire(const std::filesystem::path& store_path,
                                                         std::chrono::milliseconds timeout) {
  std::filesystem::path lock_path = store_path;
  lock_path += ".lock";
  // O_NOFOLLOW makes the open fail if a symlink sits at the lock path rather than locking its
  // target.
  int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot open " + lock_path.filename().string() + ": " + std::strerror(errno));
  // flock has no time-out of its own; a save holds the lock for milliseconds, so polling costs nothing.
  constexpr std::chrono::milliseconds kPoll{10};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return StoreLock(fd);
    const int error = errno;
    // An interrupted call is retried at once and is not counted as a failure.
    if (error == EINTR) continue;
    std::string reason;
    // Any error other than EWOULDBLOCK ends the attempt at once. Contention ends it only after the
    // deadline, which with the default 1000 ms means about 100 tries.
    if (error != EWOULDBLOCK)
      reason = "cannot lock " + lock_path.filename().string() + ": " + std::strerror(error);
    else if (std::chrono::steady_clock::now() >= deadline)
      reason = store_path.filename().string() + " is locked by another process";
    if (!reason.empty()) {
      ::close(fd);
      return std::unexpected(std::move(reason));
    }
    std::this_thread::sleep_for(kPoll);
  }
}

StoreLock::~StoreLock() {
  // A moved-from lock holds -1, so the descriptor is closed only once.
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace sayvo
