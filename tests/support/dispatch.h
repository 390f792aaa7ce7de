#pragma once
// Runs one command through the dispatcher and waits for its reply, whichever thread gives it.

#include <future>
#include <string_view>

#include "app/commands/command_table.h"

namespace sayvo::testing {

inline CommandResult dispatch_and_wait(const CommandTable& table, CommandContext context, std::string_view name,
                                       const Json& arguments = Json::object()) {
  std::promise<CommandResult> result;
  table.dispatch(context, name, arguments, [&](CommandResult r) { result.set_value(std::move(r)); });
  return result.get_future().get();
}

}  // namespace sayvo::testing
