/*
 * Escapes a message for the log one UTF-8 scalar at a time, using ICU's U8_NEXT to decode. Control
 * characters, layout characters and ill-formed bytes become escape text; every other scalar is
 * copied byte for byte. Each scalar's output is first built in a scratch piece, so the length cap
 * is checked against the whole piece and an escape is never split.
 */
#include "core/log_text.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace sayvo {
namespace {

// Invisible characters that break a line or reorder the text around them when printed.
bool is_layout_control(UChar32 c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

void append_escaped_byte(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned>(byte));
      out += escaped;
    }
  }
}

void append_escaped_scalar(std::string& out, UChar32 c) {
  char escaped[16];
  std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
  out += escaped;
}

}  // namespace

std::string log_safe_text(std::string_view message) {
  // ICU's offsets are 32-bit; a message that long is cut long before the end anyway.
  const auto length = static_cast<int32_t>(std::min<std::size_t>(message.size(), INT32_MAX));
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.data());
  std::string out;
  std::string piece;
  int32_t offset = 0;
  while (offset < length) {
    const int32_t start = offset;
    UChar32 c;
    U8_NEXT(bytes, offset, length, c);
    piece.clear();
    // U8_NEXT gives a negative value for an ill-formed sequence and steps past the bytes it
    // rejected, so each of those bytes is escaped on its own: a lone 0xFF becomes "\xff".
    if (c < 0) {
      for (int32_t i = start; i < offset; ++i) append_escaped_byte(piece, bytes[i]);
    } else if (c < 0x20 || c == 0x7F) {
      append_escaped_byte(piece, static_cast<unsigned char>(c));
    } else if (is_layout_control(c)) {
      append_escaped_scalar(piece, c);
    } else {
      piece.append(message.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    }
    // With out at 3998 bytes, a 4-byte "\x1b" piece would reach 4002, so the marker is appended
    // instead of the piece; the marker is added on top of the limit.
    if (out.size() + piece.size() > kMaxLogMessageBytes) {
      out += kLogCutMarker;
      return out;
    }
    out += piece;
  }
  return out;
}

}  // namespace sayvo
