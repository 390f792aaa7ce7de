#pragma once
// What a log line may hold: a message made safe to print on a terminal and to read back line by line. Any text
// can reach the log (a service's error detail, a file name), so nothing in it may start a new line, move the
// cursor, reorder what follows or run on for megabytes.
//
// Pure function; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace sayvo {

// The longest message a log line keeps, in bytes after escaping; longer ones end with kLogCutMarker.
inline constexpr std::size_t kMaxLogMessageBytes = 4000;
inline constexpr std::string_view kLogCutMarker = "… [cut]";

// The message with C0 controls and DEL as "\n", "\r", "\t" or "\x1b", C1 controls, the bidirectional embeddings,
// overrides and isolates and the line and paragraph separators as "\u202e", and each byte of ill-formed UTF-8 as
// "\xff". Cut after kMaxLogMessageBytes at a character boundary, never inside an escape.
std::string log_safe_text(std::string_view message);

}  // namespace sayvo
