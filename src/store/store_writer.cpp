#include "store/store_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/fd_io.h"

namespace sayvo {
namespace {

void sync_directory(const std::filesystem::path& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path directory = path.parent_path();
  std::string temporary = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes).has_value() && ::fchmod(fd, 0600) == 0 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    return false;
  }
  sync_directory(directory);
  return true;
}

void StoreWriter::set_move_aside_on_first_save(bool rejected_file_present) {
  std::lock_guard lock(mutex_);
  move_aside_ = rejected_file_present;
}

void StoreWriter::save(const std::filesystem::path& path, const Store& copy, std::uint64_t revision,
                       platform::CredentialStore* credentials) {
  std::lock_guard lock(mutex_);
  if (revision <= last_saved_) return;
  last_saved_ = revision;

  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);

  if (credentials != nullptr) {
    if (copy.token)
      (void)credentials->write_token(*copy.token);
    else
      (void)credentials->delete_token();
  }

  if (move_aside_) {
    std::filesystem::path aside = path;
    aside += ".invalid";
    // Only once the rejected file is safe elsewhere may the defaults replace it.
    if (::rename(path.c_str(), aside.c_str()) != 0 && errno != ENOENT) return;
    move_aside_ = false;
  }

  Store file_copy = copy;
  file_copy.token.reset();
  write_file_atomically(path, serialize_store(file_copy));
}

}  // namespace sayvo
