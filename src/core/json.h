#pragma once
// JSON helpers. `Json` objects keep their keys in ascending order, which is how this system serialises every
// object it builds; `OrderedJson` is for the few documents whose member order is fixed by hand (the store file,
// feedback lines, GraphQL bodies).

#include <nlohmann/json.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace sayvo {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A 32-bit float as a JSON number printed in its shortest round-trip form ("0.1", not 0.10000000149011612);
// NaN and infinities become null.
Json float_json(float value);

// Compact serialisation; invalid UTF-8 in strings is replaced rather than thrown.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);

// The deepest nesting of arrays and objects accepted from another program: copying, comparing and printing a
// document recurse once per level, so a deeper one could exhaust the stack.
inline constexpr int kMaxReplyDepth = 64;

// Parses a document another program sent (a service reply). The error says what is wrong and where ("syntax
// error at byte 7", "unexpected end at byte 12", "nested deeper than 64 levels at byte 65", "empty document"),
// never quoting the text: the parser's own messages end with the last bytes read, which may be dictated words.
std::expected<Json, std::string> parse_reply(std::string_view text);

}  // namespace sayvo
