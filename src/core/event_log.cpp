#include "core/event_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "core/clock.h"
#include "core/fd_io.h"
#include "core/identity.h"
#include "core/log_text.h"
#include "core/mutex.h"
#include "core/private_file.h"

namespace sayvo {
namespace {

// The one lock the log owns; a function-local static so it exists before main and after the shell is gone.
Mutex<int>& log_lock() {
  static Mutex<int> lock;
  return lock;
}

// Appends one line, first moving a file the line would take past the size limit aside to "sayvo.log.1".
void append_line(const std::filesystem::path& path, std::string_view line) {
  auto fd = open_private_append(path);
  if (!fd) return;
  struct stat info {};
  if (::fstat(*fd, &info) == 0 && info.st_size > 0 &&
      static_cast<std::uint64_t>(info.st_size) + line.size() > kEventLogRotateBytes) {
    ::close(*fd);
    std::filesystem::path older = path;
    older += ".1";
    // A failed rename only means this file keeps growing; the line is not lost.
    (void)::rename(path.c_str(), older.c_str());
    fd = open_private_append(path);
    if (!fd) return;
  }
  (void)write_all(*fd, line);
  ::close(*fd);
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
  const std::string text = log_safe_text(message);
  auto guard = log_lock().lock();  // a poisoned log lock is taken all the same
  (void)write_all(STDERR_FILENO, text + "\n");

  std::filesystem::path path = event_log_path();
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);

  append_line(path, format_log_line(unix_seconds_now(), text));
}

}  // namespace sayvo
