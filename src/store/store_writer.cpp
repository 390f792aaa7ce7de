#include "store/store_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "core/event_log.h"
#include "core/fd_io.h"
#include "store/store_lock.h"

namespace sayvo {
namespace {

constexpr std::string_view kTemporaryTail = "XXXXXX";  // what mkostemp fills in

// ".store.json." for "store.json": the temporary files are hidden, and named after the file they replace.
std::string temporary_prefix(const std::filesystem::path& path) { return "." + path.filename().string() + "."; }

std::string system_error(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

void sync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Renames without ever replacing what is at `to`: false with EEXIST when something is there. File systems without
// RENAME_NOREPLACE get link and unlink, which refuse an existing name just as well.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

// Moves a rejected file to the first free name of "{path}.invalid", "{path}.invalid.1", ...; nullopt when there
// was no file left to move.
std::expected<std::optional<std::filesystem::path>, std::string> move_aside(const std::filesystem::path& path) {
  for (int number = 0; number < 1000; ++number) {
    std::filesystem::path aside = path;
    aside += number == 0 ? std::string(".invalid") : ".invalid." + std::to_string(number);
    if (rename_no_replace(path, aside)) return aside;
    if (errno == ENOENT) return std::nullopt;
    if (errno != EEXIST) return std::unexpected(std::string(std::strerror(errno)));
  }
  return std::unexpected("every name is taken");
}

bool is_temporary_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kTemporaryTail.size()) return false;
  name.remove_prefix(prefix.size());
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path directory = path.parent_path();
  std::string temporary = (directory / (temporary_prefix(path) + std::string(kTemporaryTail))).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return std::unexpected(system_error("cannot create a temporary file"));
  auto written = write_all(fd, bytes);
  if (written && (::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0)) written = std::unexpected(system_error("cannot sync"));
  if (::close(fd) != 0 && written) written = std::unexpected(system_error("cannot close"));
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0)
    written = std::unexpected(system_error("cannot rename"));
  if (!written) {
    ::unlink(temporary.c_str());
    return written;
  }
  sync_directory(directory);
  return {};
}

std::size_t sweep_stale_temporaries(const std::filesystem::path& path, std::chrono::seconds min_age) {
  const std::string prefix = temporary_prefix(path);
  std::error_code error;
  std::filesystem::directory_iterator entries(path.parent_path(), error);
  if (error) return 0;
  const std::time_t now = std::time(nullptr);
  std::size_t removed = 0;
  for (const auto& entry : entries) {
    if (!is_temporary_name(entry.path().filename().string(), prefix)) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (now - info.st_mtime < min_age.count()) continue;
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

void StoreWriter::follow_load(StoreFile found, SavedToken token) {
  std::lock_guard lock(mutex_);
  found_ = found;
  saved_token_ = std::move(token);
}

// Each call is a D-Bus round trip, and an unlock prompt on a locked keyring: none when the token did not change.
void StoreWriter::save_token(const std::optional<std::string>& token, platform::CredentialStore& credentials) {
  // An item that could not be read counts as no token: a failed read never leads to deleting it.
  if (token == saved_token_.value_or(std::nullopt)) return;
  auto done = token ? credentials.write_token(*token) : credentials.delete_token();
  // Taken as given even when the call failed: retrying at every save would prompt at every dictation.
  saved_token_ = token;
  if (!done)
    log_event(std::string(token ? "keyring: the session token was not saved: "
                                : "keyring: the session token was not removed: ") +
              done.error().message);
}

std::expected<void, std::string> StoreWriter::save(const std::filesystem::path& path, const Store& copy,
                                                   std::uint64_t revision, platform::CredentialStore* credentials) {
  std::lock_guard lock(mutex_);
  if (revision <= last_saved_) return {};
  last_saved_ = revision;

  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);

  if (credentials != nullptr) save_token(copy.token, *credentials);

  const std::string name = path.filename().string();
  auto refuse = [](std::string reason) -> std::expected<void, std::string> {
    log_event("store not saved: " + reason);
    return std::unexpected(std::move(reason));
  };
  // A file we could not read may hold everything the user has; only a file we read and rejected may be replaced.
  if (found_ == StoreFile::unreadable) return refuse(name + " could not be read at start-up and is left as it is");

  auto file_lock = StoreLock::acquire(path);
  if (!file_lock) return refuse(file_lock.error());

  if (found_ == StoreFile::invalid) {
    // Only once the rejected file is safe elsewhere may the record replace it.
    auto aside = move_aside(path);
    if (!aside) return refuse("the rejected " + name + " cannot be moved aside: " + aside.error());
    if (*aside) log_event("the rejected " + name + " was kept as " + (*aside)->filename().string());
    found_ = StoreFile::read;
  }

  Store file_copy = copy;
  file_copy.token.reset();
  if (auto written = write_file_atomically(path, serialize_store(file_copy)); !written)
    return refuse(name + " was not written: " + written.error());
  return {};
}

}  // namespace sayvo
