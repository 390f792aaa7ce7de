#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "audio/capture.h"
#include "audio/microphone_permission.h"

namespace sayvo::commands {

void register_audio_commands(CommandTable& table) {
  table.add("start_recording", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    std::optional<std::string> token = context.state.account.snapshot().token;
    return done(audio::start_recording(context.shell, context.state.microphone, token));
  });
  table.add("cancel_recording", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return done(audio::cancel_recording(context.state.microphone));
  });
  // May ask the sound server (a few seconds at worst): answered from a worker.
  table.add(
      "microphone_status",
      [](CommandContext& context, const CommandArgs&) -> CommandResult { return context.state.microphone.usable(); },
      CommandThread::worker);
  // Asks the sound server, which may be slow to answer or restarting: answered from a worker.
  table.add(
      "prepare_microphone_access",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        return audio::prepare_microphone_access(context.shell, context.state.microphone);
      },
      CommandThread::worker);
  table.add("open_microphone_settings", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return done(context.state.platform.opener->open_settings(platform::SettingsPane::microphone));
  });
}

}  // namespace sayvo::commands
