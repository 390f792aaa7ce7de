// The command table: every command the pages can call, registered by the subsystem that owns it.

#include "app/command_table.h"
#include "app/ptt_triggers.h"
#include "app/store_commands.h"
#include "app/windows.h"
#include "audio/capture.h"
#include "audio/microphone_permission.h"
#include "service/account.h"
#include "service/dashboard_commands.h"
#include "service/service_commands.h"
#include "service/support.h"
#include "text/finish_recording.h"
#include "text/insert_gate.h"
#include "text/insertion.h"

namespace sayvo {

// Each subsystem registers its own commands here, in this order. add replaces an entry of the same
// name, so if two groups register one name, the later group's handler answers. The spawner is
// passed on unchanged, and an empty one becomes the detached-thread default.
CommandTable make_command_table(WorkerSpawner spawn_worker) {
  CommandTable table(std::move(spawn_worker));
  service::register_dashboard_commands(table);
  register_store_commands(table);
  register_window_commands(table);
  service::register_service_commands(table);
  audio::register_capture_commands(table);
  audio::register_microphone_commands(table);
  register_trigger_commands(table);
  text::register_accessibility_commands(table);
  text::register_insertion_commands(table);
  text::register_finish_recording_command(table);
  service::register_account_commands(table);
  service::register_support_commands(table);
  return table;
}

}  // namespace sayvo
