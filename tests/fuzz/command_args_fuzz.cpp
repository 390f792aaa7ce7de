// The conversion of a page's arguments, arbitrary JSON, for every kind of read a command makes. Each read either
// gives the value the JSON holds or a rejection naming the command and the key; none throws (a throw would turn
// into "command panicked" instead of the argument error the page expects).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands/command_table.h"

namespace {

using sayvo::Json;

void check(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
bool rejected_well(const std::expected<T, std::string>& result, const std::string& key) {
  return !result && result.error().find("`" + key + "` for command `fuzz`") != std::string::npos;
}

void read_every_way(const sayvo::CommandArgs& args, const Json& arguments, const std::string& key) {
  const Json* value = nullptr;
  if (arguments.is_object() && arguments.contains(key)) value = &arguments.at(key);

  auto boolean = args.boolean(key);
  if (value != nullptr && value->is_boolean())
    check(boolean && *boolean == value->get<bool>());
  else
    check(rejected_well(boolean, key));

  auto number = args.number(key);
  if (value != nullptr && value->is_number())
    check(number.has_value());
  else
    check(rejected_well(number, key));

  auto string = args.string(key);
  if (value != nullptr && value->is_string())
    check(string && *string == value->get<std::string>());
  else
    check(rejected_well(string, key));

  auto list = args.string_list(key);
  if (list) {
    check(value != nullptr && value->is_array() && list->size() == value->size());
    for (std::size_t i = 0; i < list->size(); ++i) check((*value)[i] == (*list)[i]);
  } else {
    check(rejected_well(list, key));
  }

  auto small = args.u8(key);
  if (small) {
    check(value != nullptr && value->is_number_integer() && *value == *small);
  } else {
    check(rejected_well(small, key));
    check(value == nullptr || !value->is_number_integer() || !(*value >= 0 && *value <= 255));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Parsed as the page bridge parses a message.
  const Json arguments = Json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (arguments.is_discarded()) return 0;
  const sayvo::CommandArgs args("fuzz", arguments);
  std::vector<std::string> keys = {"text", "words", "enabled", "value", ""};
  if (arguments.is_object())
    for (const auto& [key, value] : arguments.items()) keys.push_back(key);
  for (const std::string& key : keys) read_every_way(args, arguments, key);
  return 0;
}
