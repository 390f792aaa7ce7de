#include "audio/microphone_permission.h"

#include "app/app_state.h"
#include "audio/monitor.h"

namespace sayvo::platform {

bool microphone_authorized(AudioHost& host) {
  auto device = host.default_input_device();
  return device && device->has_value() && host.default_input_config().has_value();
}

}  // namespace sayvo::platform

namespace sayvo::audio {
namespace {

bool microphone_usable(AppState& state) {
  return state.signal_seen.load() || platform::microphone_authorized(*state.platform.audio);
}

}  // namespace

void register_microphone_commands(CommandTable& table) {
  table.add("microphone_status", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return microphone_usable(context.state);
  });
  table.add("prepare_microphone_access", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    AppState& state = context.state;
    // Unlike start-up, this does not wait for onboarding: the onboarding page is what calls it.
    bool expected = false;
    if (state.monitor_started.compare_exchange_strong(expected, true)) start_audio_monitor(context.shell, state);
    // An open stream that has produced only silence may predate the permission: rebuild it.
    if (state.stream_live.load() && !state.signal_seen.load()) state.rebuild_requested.store(true);
    return microphone_usable(state);
  });
  table.add("open_microphone_settings", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    auto opened = context.state.platform.opener->open_settings(platform::SettingsPane::microphone);
    if (!opened) return std::unexpected(opened.error());
    return nullptr;
  });
}

}  // namespace sayvo::audio
