/*
 * Turns service text into key presses that cannot act as commands: it drops control and
 * bidirectional characters, folds line breaks into spaces and stops at the limit from
 * typing_limit.
 */
#include "text/typing_policy.h"

#include "core/unicode.h"

namespace sayvo::text {
namespace {

bool is_line_break(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\t' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_bidi_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

// A 5000 ms recording allows 5000 / 25 + 200 = 400 characters.
std::size_t typing_limit(std::uint64_t audio_ms) { return static_cast<std::size_t>(audio_ms / 25 + 200); }

std::string typable_text(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(text.size());
  std::size_t count = 0;
  bool after_break = false;
  for (char32_t c : unicode::to_utf32(text)) {
    if (count >= limit) break;
    // This test runs before is_control, which also matches tab, newline and the rest here, so
    // these become a space instead of vanishing.
    if (is_line_break(c)) {
      // "\r\n" and runs of breaks become a single space.
      if (!after_break) {
        out += ' ';
        ++count;
      }
      after_break = true;
      continue;
    }
    after_break = false;
    if (is_control(c) || is_bidi_control(c)) continue;
    unicode::append_utf8(out, c);
    ++count;
  }
  return out;
}

}  // namespace sayvo::text
