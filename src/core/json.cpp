#include "core/json.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace sayvo {
namespace {

// Where (the 1-based byte) brackets outside strings first nest deeper than `max_depth`, before any parsing.
std::optional<std::size_t> too_deep_at(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

bool only_white_space(std::string_view text) { return text.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest decimal that reads back as this float, widened to the double nearest to it, prints the same
  // digits again through the double printer.
  // Read back with from_chars, which ignores the locale: strtod under a decimal-comma locale stops at the point.
  char buffer[32];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (error != std::errc{}) return static_cast<double>(value);
  double widened = 0.0;
  if (std::from_chars(buffer, end, widened).ec != std::errc{}) return static_cast<double>(value);
  return widened;
}

std::string to_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string to_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::expected<Json, std::string> parse_reply(std::string_view text) {
  if (only_white_space(text)) return std::unexpected("empty document");
  if (auto at = too_deep_at(text, kMaxReplyDepth))
    return std::unexpected("nested deeper than " + std::to_string(kMaxReplyDepth) + " levels at byte " +
                           std::to_string(*at));
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    // error.what() quotes the input; only its position is kept.
    const char* kind = error.byte > text.size() ? "unexpected end" : "syntax error";
    return std::unexpected(std::string(kind) + " at byte " + std::to_string(error.byte));
  } catch (const Json::exception&) {
    return std::unexpected("invalid document");
  }
}

}  // namespace sayvo
