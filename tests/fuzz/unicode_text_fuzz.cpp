// The Unicode helpers and the typing policy on arbitrary bytes. The helpers must agree with one another (the
// rest of the system counts, trims and validates with different ones), and the text the policy lets through is
// typed as key presses into another application, so it must never hold a control character, a line break or a
// bidirectional override or isolate, nor more characters than its limit.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/unicode.h"
#include "text/typing_policy.h"

namespace {

namespace unicode = sayvo::unicode;

void check(bool condition) {
  if (!condition) std::abort();
}

void check_helpers(std::string_view text) {
  const std::u32string scalars = unicode::to_utf32(text);
  const bool valid = unicode::is_valid_utf8(text);
  // Decoding and encoding again is the identity exactly when the text was valid (ill-formed bytes become U+FFFD).
  check(valid == (unicode::to_utf8(scalars) == text));
  check(unicode::count_scalars(text) == scalars.size());
  std::size_t units = 0;
  for (char32_t c : scalars) units += c > 0xFFFF ? 2 : 1;
  check(unicode::count_utf16_units(text) == units);

  // Trimming keeps a piece of the text itself, with no white space left at either end, and is idempotent.
  std::string_view trimmed = unicode::trim(text);
  check(trimmed.empty() ||
        (trimmed.data() >= text.data() && trimmed.data() + trimmed.size() <= text.data() + text.size()));
  check(unicode::trim(trimmed) == trimmed);
  if (valid && !trimmed.empty()) {
    const std::u32string inner = unicode::to_utf32(trimmed);
    check(!unicode::is_white_space(inner.front()) && !unicode::is_white_space(inner.back()));
  }
  if (valid) {
    check(unicode::is_valid_utf8(unicode::to_lower(text)));
    check(unicode::is_valid_utf8(unicode::to_upper(text)));
  }
}

// Any 32-bit values, surrogates and values past U+10FFFF included, encode to valid UTF-8.
void check_encoder(std::string_view bytes) {
  std::u32string values(bytes.size() / 4, U'\0');
  std::memcpy(values.data(), bytes.data(), values.size() * 4);
  check(unicode::is_valid_utf8(unicode::to_utf8(values)));
}

bool must_not_be_typed(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) ||
         c == 0x2028 || c == 0x2029;
}

void check_typable(std::string_view text, std::size_t limit) {
  const std::string typed = sayvo::text::typable_text(text, limit);
  check(unicode::is_valid_utf8(typed));
  const std::u32string scalars = unicode::to_utf32(typed);
  check(scalars.size() <= limit);
  for (char32_t c : scalars) check(!must_not_be_typed(c));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the typing limit; the rest is the text.
  const std::size_t limit = (std::size_t(data[0]) << 8) | data[1];
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  check_helpers(text);
  check_encoder(text);
  check_typable(text, limit);
  return 0;
}
