#pragma once
// Files only their owner may read (the event log, local feedback), opened for appending. They hold what a user
// did and what the service said, so they are created 0600 whatever the umask, a file left wider by an older
// version is narrowed to 0600 on its next open, and a symbolic link at the path is refused rather than followed.
//
// Any thread; blocks only on the file system.

#include <expected>
#include <filesystem>
#include <string>

namespace sayvo {

// A descriptor open for O_APPEND writes that the caller closes, or the system's reason.
std::expected<int, std::string> open_private_append(const std::filesystem::path& path);

}  // namespace sayvo
