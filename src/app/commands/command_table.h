#pragma once
// The command surface: one table of named commands the pages call, with argument extraction.
//
// dispatch() runs on the main thread. A command marked CommandThread::worker is started on the worker spawner
// and dispatch() returns at once; every other command runs to completion before dispatch() returns. The reply
// is called exactly once, on whichever thread finished the command.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace sayvo {

struct AppState;
namespace platform {
class Shell;
}

struct CommandContext {
  platform::Shell& shell;
  AppState& state;
};

// Results keep their member order: most are sorted objects, a few (diagnostics, the recording summary) are not.
using CommandResult = std::expected<OrderedJson, std::string>;

// The named arguments of one call. Each getter converts one key or answers the shell's argument error,
// naming the command and the key.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const Json& arguments) : command_(command), arguments_(arguments) {}
  CommandArgs(std::string_view command, Json&& arguments) = delete;  // would dangle

  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<double, std::string> number(std::string_view key) const;
  std::expected<std::string, std::string> string(std::string_view key) const;
  std::expected<std::vector<std::string>, std::string> string_list(std::string_view key) const;
  std::expected<std::uint8_t, std::string> u8(std::string_view key) const;

 private:
  std::expected<const Json*, std::string> find(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const Json& arguments_;
};

using CommandHandler = std::function<CommandResult(CommandContext&, const CommandArgs&)>;
using CommandReply = std::function<void(CommandResult)>;
using WorkerSpawner = std::function<void(std::function<void()>)>;

enum class CommandThread { main, worker };

class CommandTable {
 public:
  // `spawn_worker` runs long commands off the main thread; by default a detached thread.
  explicit CommandTable(WorkerSpawner spawn_worker = {});

  void add(std::string name, CommandHandler handler, CommandThread thread = CommandThread::main);
  bool contains(std::string_view name) const;

  // Unknown names are rejected with "command {name} not found" before any command code runs.
  void dispatch(CommandContext context, std::string_view name, const Json& arguments, CommandReply reply) const;

 private:
  struct Entry {
    CommandHandler handler;
    CommandThread thread;
  };
  std::map<std::string, Entry, std::less<>> entries_;
  WorkerSpawner spawn_worker_;
};

// Every command built so far.
CommandTable make_command_table(WorkerSpawner spawn_worker = {});

}  // namespace sayvo
