/*
 * Thin wrappers over ICU's C API for UTF-8 text. Decoding goes through U8_NEXT in next_scalar,
 * case mapping through a UCaseMap opened on each call, and property checks through
 * u_hasBinaryProperty. Ill-formed bytes are handled differently by each function: is_valid_utf8
 * rejects them, trim keeps them as content, the counters count each decode step as one, and
 * to_utf32 turns them into U+FFFD.
 */
#include "core/unicode.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <memory>

namespace sayvo::unicode {
namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, CaseFunction function) {
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale ID selects the root locale; if the map cannot be opened, the text comes back
  // unchanged.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return std::string(text);
  // Full case mapping can grow the text (ß → SS); size once, then retry with the exact size.
  std::string out(text.size() + 16, '\0');
  auto length = static_cast<int32_t>(text.size());
  int32_t needed = function(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(), length, &status);
  // On overflow ICU still returns the full length needed, so the second call gets a buffer of
  // exactly that size.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(needed));
    needed = function(map.get(), out.data(), needed, text.data(), length, &status);
  }
  // Any failure, on either call, returns the input unchanged.
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<std::size_t>(needed));
  return out;
}

// Decodes one scalar at `offset`, advancing it; ill-formed sequences give a negative value.
UChar32 next_scalar(std::string_view text, int32_t& offset) {
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), offset, static_cast<int32_t>(text.size()), c);
  return c;
}

}  // namespace

bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0; }

bool is_valid_utf8(std::string_view text) {
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size()))
    if (next_scalar(text, offset) < 0) return false;
  return true;
}

std::string to_lower(std::string_view text) { return map_case(text, ucasemap_utf8ToLower); }

std::string to_upper(std::string_view text) { return map_case(text, ucasemap_utf8ToUpper); }

std::string_view trim(std::string_view text) {
  int32_t offset = 0;
  auto size = static_cast<int32_t>(text.size());
  std::size_t begin = text.size();
  std::size_t end = 0;
  while (offset < size) {
    int32_t start = offset;
    UChar32 c = next_scalar(text, offset);
    // Ill-formed bytes fall through as content, so they are never trimmed away.
    if (c >= 0 && is_white_space(static_cast<char32_t>(c))) continue;
    // begin is fixed at the first non-whitespace scalar, while end moves to the close of each
    // later one: for "  ab " this gives begin 2 and end 4, so the result is "ab".
    if (begin == text.size()) begin = static_cast<std::size_t>(start);
    end = static_cast<std::size_t>(offset);
  }
  // Empty or all-whitespace text gives an empty view positioned at the end of the input.
  if (begin == text.size()) return text.substr(text.size());
  return text.substr(begin, end - begin);
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size())) {
    // Each decode step counts as one scalar, including a step over an ill-formed sequence.
    next_scalar(text, offset);
    ++count;
  }
  return count;
}

std::size_t count_utf16_units(std::string_view text) {
  std::size_t count = 0;
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size())) {
    UChar32 c = next_scalar(text, offset);
    // A scalar above U+FFFF needs a surrogate pair, so "a😀" counts 3; ill-formed steps return a
    // negative value and count 1.
    count += c > 0xFFFF ? 2 : 1;
  }
  return count;
}

std::u32string to_utf32(std::string_view text) {
  std::u32string out;
  // Every scalar takes at least one byte, so the byte length is an upper bound on the output size.
  out.reserve(text.size());
  int32_t offset = 0;
  while (offset < static_cast<int32_t>(text.size())) {
    UChar32 c = next_scalar(text, offset);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  uint8_t bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, static_cast<UChar32>(c), error);
  // U8_APPEND flags surrogates and values above U+10FFFF as errors, and such a value is dropped
  // from the output.
  if (error) return;
  out.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

}  // namespace sayvo::unicode
