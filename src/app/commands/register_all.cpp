/*
 * Provides done, which turns a void outcome into a command result holding null or the error. It
 * also builds the full command table by calling each group's registration function in a fixed
 * order. The order matters only when two groups add the same name, since the later one wins.
 */
#include "app/commands/adapters.h"

namespace sayvo {

namespace commands {

CommandResult done(std::expected<void, std::string> outcome) {
  if (!outcome) return std::unexpected(outcome.error());
  return nullptr;
}

}  // namespace commands

CommandTable make_command_table(WorkerSpawner spawn_worker) {
  CommandTable table(std::move(spawn_worker));
  commands::register_account_commands(table);
  commands::register_store_commands(table);
  commands::register_window_commands(table);
  commands::register_desktop_commands(table);
  commands::register_history_commands(table);
  commands::register_service_commands(table);
  commands::register_audio_commands(table);
  commands::register_text_commands(table);
  commands::register_support_commands(table);
  return table;
}

}  // namespace sayvo
