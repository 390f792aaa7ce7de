#pragma once
// JSON helpers. `Json` objects keep their keys in ascending order, which is how this system serialises every
// object it builds; `OrderedJson` is for the few documents whose member order is fixed by hand (the store file,
// feedback lines, GraphQL bodies).

#include <nlohmann/json.hpp>

#include <string>

namespace sayvo {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A 32-bit float as a JSON number printed in its shortest round-trip form ("0.1", not 0.10000000149011612);
// NaN and infinities become null.
Json float_json(float value);

// Compact serialisation; invalid UTF-8 in strings is replaced rather than thrown.
std::string to_compact(const Json& value);
std::string to_compact(const OrderedJson& value);

}  // namespace sayvo
