#include "core/json.h"

#include <charconv>
#include <cmath>

namespace sayvo {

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

}  // namespace sayvo
