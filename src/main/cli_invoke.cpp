/*
 * Parses a command name and optional JSON arguments, then builds the application state from the
 * system services. The one command runs inside the headless shell's loop. Its result callback
 * prints the outcome and ends the loop with 0 or 1, and run's value is returned as the process
 * status.
 */
#include "main/cli_invoke.h"

#include <cstdio>
#include <iostream>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "app/startup.h"
#include "core/json.h"
#include "platform/headless/headless_shell.h"

namespace sayvo::cli {

int invoke(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::cerr << "usage: sayvo-cli invoke COMMAND [JSON-ARGS]\n";
    return 2;
  }
  std::string command = argv[2];
  Json arguments = Json::object();
  if (argc == 4) {
    // Parsing without exceptions yields a discarded value on bad input instead of throwing.
    arguments = Json::parse(argv[3], nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) {
      std::cerr << "error: the arguments are not valid JSON\n";
      return 2;
    }
  }

  AppState state(platform::make_system_services());
  platform::HeadlessShell shell([](std::string_view event, const Json& payload) {
    std::string line = "event: " + std::string(event) + " " + to_compact(payload) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  CommandTable commands = make_command_table();

  // The store is loaded and the command dispatched from inside run, after the shell has started.
  int status = shell.run([&]() -> std::expected<void, std::string> {
    load_app_store(shell, state);
    commands.dispatch({shell, state}, command, arguments, [&shell](CommandResult result) {
      if (result) {
        std::string line = to_compact(*result) + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        // Flushed so the result line reaches standard output before the shell is asked to exit.
        std::fflush(stdout);
        shell.exit(0);
      } else {
        std::string line = "error: " + result.error() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        shell.exit(1);
      }
    });
    return {};
  });
  state.threads.stop();  // a command may have started the microphone monitor
  return status;
}

}  // namespace sayvo::cli
