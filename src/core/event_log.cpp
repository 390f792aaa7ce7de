#include "core/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/clock.h"
#include "core/fd_io.h"
#include "core/identity.h"
#include "core/mutex.h"

namespace sayvo {
namespace {

// The one lock the log owns; a function-local static so it exists before main and after the shell is gone.
Mutex<int>& log_lock() {
  static Mutex<int> lock;
  return lock;
}

}  // namespace

std::string format_log_line(std::uint64_t unix_seconds, std::string_view message) {
  std::string line = "[" + std::to_string(unix_seconds) + "] ";
  line.append(message);
  line.push_back('\n');
  return line;
}

std::filesystem::path log_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return {};
  return std::filesystem::path(home) / "Library/Logs/Sayvo";
}

std::filesystem::path event_log_path() {
  std::filesystem::path folder = log_folder();
  return folder.empty() ? folder : folder / "sayvo.log";
}

void log_event(std::string_view message) {
  auto guard = log_lock().lock();  // a poisoned log lock is taken all the same

  std::string echo(message);
  echo.push_back('\n');
  (void)write_all(STDERR_FILENO, echo);

  std::filesystem::path path = event_log_path();
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);

  std::string line = format_log_line(unix_seconds_now(), message);
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  (void)write_all(fd, line);
  ::close(fd);
}

}  // namespace sayvo
