#pragma once
// The event log: every notable step and failure, one line each, echoed to standard error and appended with a
// time stamp to $HOME/Library/Logs/Sayvo/sayvo.log (mode 0600). Messages are made safe first (log_text.h): one
// message is one line, at most about 4 000 bytes. A file that would grow past 5 MB is moved to sayvo.log.1,
// replacing the one before, so the log keeps at most two files.
//
// Any thread, any time (also before the shell exists). Never fails and never reports: a missing HOME or an
// unwritable file loses only the file line. One process-wide lock is held across the echo and the append, so
// lines never interleave; callers may hold their own locks while logging (this lock is innermost). Never log a
// token, a password or dictated text.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace sayvo {

inline constexpr std::uint64_t kEventLogRotateBytes = 5 * 1024 * 1024;

void log_event(std::string_view message);

// "[{seconds}] {message}\n"
std::string format_log_line(std::uint64_t unix_seconds, std::string_view message);

// $HOME joined with "Library/Logs/Sayvo/sayvo.log"; empty when HOME is unset.
std::filesystem::path event_log_path();

}  // namespace sayvo
