#pragma once
// A file that lives only as long as its guard: removed when the guard goes, whether the scope ends by a return,
// an error or an exception. For files that must not outlive their use (a recording of the user's voice).
//
// Any thread; the destructor blocks only on one unlink(2).

#include <filesystem>
#include <utility>

namespace sayvo {

class TemporaryFile {
 public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFile() { remove(); }
  TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  TemporaryFile& operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
      remove();
      path_ = std::exchange(other.path_, {});
    }
    return *this;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  void remove() noexcept {
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
  }

  std::filesystem::path path_;
};

}  // namespace sayvo
