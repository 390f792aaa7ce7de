/*
 * Gives each test a private scratch directory, whole-file text helpers and environment variables
 * restored at scope end. The directory is made by the constructor and deleted by the destructor,
 * and each ScopedEnv undoes its own change when destroyed.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sayvo::testing {

TempDir::TempDir() {
  // mkdtemp overwrites the trailing XXXXXX in place, so the pattern must live in a writable buffer
  // that then holds the created path.
  std::string pattern = (std::filesystem::temp_directory_path() / "sayvo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Gives the owner full rights again first, so remove_all can enter directories a test made
  // unreadable; errors are swallowed because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  const char* old = std::getenv(name_.c_str());
  // Absence is tracked apart from the value, so an unset variable is unset again rather than set
  // to empty.
  had_value_ = old != nullptr;
  if (had_value_) old_value_ = old;
  if (value != nullptr)
    ::setenv(name_.c_str(), value, 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (had_value_)
    ::setenv(name_.c_str(), old_value_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace sayvo::testing
