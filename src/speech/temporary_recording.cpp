/*
 * Keeps recordings on disk only as owner-only files named after the writing process, and clears
 * those of processes that are gone. recording_directory picks the user's runtime folder when its
 * ownership and permissions pass usable_directory, else the temporary directory;
 * write_temporary_recording creates the file there and hands back its guard. At start-up the sweep
 * reads each file name back to a process id and unlinks the files whose process no longer exists.
 */
#include "speech/temporary_recording.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "core/event_log.h"
#include "core/wav_writer.h"

namespace sayvo::speech {
namespace {

constexpr std::string_view kPrefix = "sayvo-";
constexpr std::string_view kSuffix = ".wav";
constexpr long kPidMax = 4'194'304;  // PID_MAX_LIMIT: no process id is larger

// Refuses relative paths, non-directories, folders owned by another user or writable by group or
// others, and folders this user cannot write in or enter.
bool usable_directory(const char* path) {
  if (path == nullptr || path[0] != '/') return false;
  struct stat info {};
  // Ours alone, as the XDG rules promise; a shared folder is no better than the temporary directory.
  return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 022) == 0 &&
         ::access(path, W_OK | X_OK) == 0;
}

std::filesystem::path temporary_directory() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::temp_directory_path(error);
  // Any error from the library falls back to /tmp rather than failing.
  return error ? std::filesystem::path("/tmp") : directory;
}

std::optional<pid_t> as_pid(std::string_view digits) {
  long value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Only a string made wholly of digits, in 1..kPidMax, counts; "12ab", "0" or a number too large
  // for a long give nothing.
  if (error != std::errc() || end != digits.data() + digits.size() || value <= 0 || value > kPidMax)
    return std::nullopt;
  return static_cast<pid_t>(value);
}

// The process id in "sayvo-{pid}-{random}.wav", or in "sayvo-{ns}-{pid}.wav" of earlier releases (a time in
// nanoseconds is far beyond any process id); the same for ".m4a".
std::optional<pid_t> recording_owner(std::string_view name) {
  if (!name.starts_with(kPrefix) || !(name.ends_with(kSuffix) || name.ends_with(".m4a"))) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  name.remove_suffix(kSuffix.size());  // ".m4a" is as long
  std::size_t dash = name.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Current names carry the pid before the first dash; older ones carry a time stamp there, which
  // as_pid rejects, so the part after the dash is tried. For example "4521-k9QzT1" gives 4521.
  if (auto pid = as_pid(name.substr(0, dash))) return pid;
  return as_pid(name.substr(dash + 1));
}

// Signal 0 only checks existence; EPERM means a process with that id exists under another user, so
// it counts as alive, as does a reused id.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::filesystem::path recording_directory() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return usable_directory(runtime) ? std::filesystem::path(runtime) : temporary_directory();
}

std::expected<TemporaryFile, std::string> write_temporary_recording(std::span<const float> samples, std::uint32_t rate,
                                                                    const std::filesystem::path& directory) {
  std::string name = (directory / (std::string(kPrefix) + std::to_string(::getpid()) + "-XXXXXX.wav")).string();
  // mkostemps fills the six X's while keeping the last four characters (".wav") and writes the
  // chosen name back into `name`; O_CLOEXEC keeps the descriptor out of any child process.
  int fd = ::mkostemps(name.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);  // exclusive, 0600
  if (fd < 0) return std::unexpected(std::string("create wav failed: ") + std::strerror(errno));
  TemporaryFile file{std::filesystem::path(name)};  // from here every way out removes it
  auto written = write_wav_mono_f32(fd, samples, rate);
  // A close failure replaces success only; an earlier write error stays the one reported.
  if (::close(fd) != 0 && written) written = std::unexpected(std::string(std::strerror(errno)));
  if (!written) return std::unexpected(written.error());
  return file;
}

std::size_t sweep_stale_recordings_in(const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::directory_iterator entries(directory, error);
  if (error) return 0;
  std::size_t removed = 0;
  for (const auto& entry : entries) {
    std::optional<pid_t> owner = recording_owner(entry.path().filename().string());
    // Names that are not ours, and files of live processes, are skipped before any stat.
    if (!owner || process_alive(*owner)) continue;
    struct stat info {};
    // lstat does not follow links, so a symlink fails S_ISREG and is left alone, as is a file of
    // another user.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

void sweep_stale_recordings() {
  std::vector<std::filesystem::path> directories = {recording_directory()};
  // The temporary directory is added only when it differs, so a runtime folder that fell back to
  // it is not swept twice.
  if (std::filesystem::path temporary = temporary_directory(); temporary != directories.front())
    directories.push_back(temporary);
  std::size_t removed = 0;
  for (const auto& directory : directories) removed += sweep_stale_recordings_in(directory);
  if (removed > 0) log_event("removed " + std::to_string(removed) + " recordings left by an earlier run");
}

}  // namespace sayvo::speech
