/*
 * Wraps read and write so that EINTR is retried and a short write is continued; errors become the
 * system's text.
 */
#include "core/fd_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sayvo {
namespace {

// The GNU strerror_r may return a static string rather than the buffer, so its return value is
// used.
std::string error_text(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);  // the GNU form: returns the text
}

}  // namespace

std::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::unexpected(error_text(errno));
    // A partial write drops only the bytes written, and the loop sends the rest.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A read of zero bytes means end of file, or an empty span.
std::expected<std::size_t, std::string> read_some(int fd, std::span<char> out) {
  for (;;) {
    ssize_t got = ::read(fd, out.data(), out.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(error_text(errno));
  }
}

}  // namespace sayvo
