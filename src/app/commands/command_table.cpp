/*
 * Implements argument extraction and dispatch for the command table. CommandArgs finds a key in
 * the call's JSON object and checks its type, building errors from the command name, the key and a
 * type description. CommandTable keeps handlers by name in an ordered map. dispatch rejects an
 * unknown name at once and runs a main-thread entry inline. Otherwise it hands copies of the
 * handler, context, name and arguments to the worker spawner. Every handler runs inside
 * run_guarded, so the reply gets an error value instead of an exception.
 */
#include "app/commands/command_table.h"

#include <cmath>
#include <exception>
#include <thread>

#include "core/event_log.h"

namespace sayvo {
namespace {

// Describes a value's type for error messages. Every type not listed, signed and unsigned integers
// included, falls to the default case.
std::string_view type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::number_float: return "a floating point number";
    default: return "an integer";
  }
}

// Runs a command, turning an escaped exception into a rejection so nothing unwinds into the shell.
CommandResult run_guarded(const CommandHandler& handler, CommandContext& context, std::string_view name,
                          const Json& arguments) {
  try {
    return handler(context, CommandArgs(name, arguments));
  } catch (const std::exception& error) {
    log_event("command " + std::string(name) + " panicked: " + error.what());
  } catch (...) {
    log_event("command " + std::string(name) + " panicked");
  }
  // Reached after either catch block, so a std::exception and any other thrown value give the same
  // rejection text; only the log line differs.
  return std::unexpected("command " + std::string(name) + " panicked");
}

}  // namespace

std::string CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(reason);
}

// A non-object argument value, such as an array or null, reports the key as missing, just like an
// object without it.
std::expected<const Json*, std::string> CommandArgs::find(std::string_view key) const {
  if (arguments_.is_object()) {
    auto found = arguments_.find(key);
    // The pointer points into arguments_, so it is valid only while the JSON the CommandArgs was
    // built from lives.
    if (found != arguments_.end()) return &*found;
  }
  return std::unexpected(
      invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
}

std::expected<bool, std::string> CommandArgs::boolean(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean())
    return std::unexpected(invalid(key, "invalid type: " + std::string(type_name(**value)) + ", expected a boolean"));
  return (*value)->get<bool>();
}

std::expected<double, std::string> CommandArgs::number(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_number())
    return std::unexpected(invalid(key, "invalid type: " + std::string(type_name(**value)) + ", expected f64"));
  // Integers are accepted too: a value of 3 comes back as 3.0.
  return (*value)->get<double>();
}

std::expected<std::string, std::string> CommandArgs::string(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string())
    return std::unexpected(invalid(key, "invalid type: " + std::string(type_name(**value)) + ", expected a string"));
  return (*value)->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> CommandArgs::string_list(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_array())
    return std::unexpected(invalid(key, "invalid type: " + std::string(type_name(**value)) + ", expected a sequence"));
  std::vector<std::string> list;
  list.reserve((*value)->size());
  // One non-string element rejects the whole list; no partial list is returned.
  for (const Json& entry : **value) {
    if (!entry.is_string())
      return std::unexpected(invalid(key, "invalid type: " + std::string(type_name(entry)) + ", expected a string"));
    list.push_back(entry.get<std::string>());
  }
  return list;
}

std::expected<std::uint8_t, std::string> CommandArgs::u8(std::string_view key) const {
  auto value = find(key);
  if (!value) return std::unexpected(value.error());
  const Json& number = **value;
  // JSON integers may be held as unsigned or signed, so both are range-checked. 200 passes either
  // way, -1 or 300 give a value error, and 2.0 or "2" give a type error.
  if (number.is_number_unsigned() && number.get<std::uint64_t>() <= 255)
    return static_cast<std::uint8_t>(number.get<std::uint64_t>());
  if (number.is_number_integer() && number.get<std::int64_t>() >= 0 && number.get<std::int64_t>() <= 255)
    return static_cast<std::uint8_t>(number.get<std::int64_t>());
  if (number.is_number_integer())
    return std::unexpected(invalid(key, "invalid value: integer `" + number.dump() + "`, expected u8"));
  return std::unexpected(invalid(key, "invalid type: " + std::string(type_name(number)) + ", expected u8"));
}

CommandTable::CommandTable(WorkerSpawner spawn_worker) : spawn_worker_(std::move(spawn_worker)) {
  // An empty spawner is replaced, so dispatch can always call spawn_worker_ without a check.
  if (!spawn_worker_) spawn_worker_ = [](std::function<void()> task) { std::thread(std::move(task)).detach(); };
}

void CommandTable::add(std::string name, CommandHandler handler, CommandThread thread) {
  // Replaces any entry of the same name, so the last registration of a name wins.
  entries_.insert_or_assign(std::move(name), Entry{std::move(handler), thread});
}

bool CommandTable::contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

void CommandTable::dispatch(CommandContext context, std::string_view name, const Json& arguments,
                            CommandReply reply) const {
  auto found = entries_.find(name);
  if (found == entries_.end()) {
    reply(std::unexpected("command " + std::string(name) + " not found"));
    return;
  }
  const Entry& entry = found->second;
  if (entry.thread == CommandThread::main) {
    reply(run_guarded(entry.handler, context, name, arguments));
    return;
  }
  // The arguments are copied into the task, so the caller's JSON need not outlive the call. The
  // context holds references, so the shell and the state must outlive the worker. The reply is
  // moved in and called once, on the worker.
  spawn_worker_([context, handler = entry.handler, name = std::string(name), arguments,
                 reply = std::move(reply)]() mutable { reply(run_guarded(handler, context, name, arguments)); });
}

}  // namespace sayvo
