#include "core/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sayvo {
namespace {

constexpr mode_t kOwnerOnly = 0600;

std::string failure(const char* what, const std::filesystem::path& path) {
  char buffer[256];
  return std::string(what) + " " + path.string() + ": " + strerror_r(errno, buffer, sizeof buffer);
}

}  // namespace

std::expected<int, std::string> open_private_append(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
  if (fd < 0) return std::unexpected(failure("cannot open", path));
  // The mode given to open applies only to a new file, less the umask; fchmod settles both cases.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & 07077) != 0) {
    if (::fchmod(fd, kOwnerOnly) != 0) {
      std::string reason = failure("cannot set the mode of", path);
      ::close(fd);
      return std::unexpected(std::move(reason));
    }
  }
  return fd;
}

}  // namespace sayvo
