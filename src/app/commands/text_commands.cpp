/*
 * Registers the text and accessibility commands: permission probes and diagnostics, settings
 * openers, a mouse-button query, direct text insertion and finishing a recording. Each handler
 * takes the platform services and state it needs from the command context and turns the outcome
 * into a command result. The handlers marked worker run off the UI thread.
 */
#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "text/finish_recording.h"
#include "text/insert_gate.h"
#include "text/insertion.h"

namespace sayvo::commands {
namespace {

// Builds one handler per settings pane. The pane is captured by value, so each registered opener
// keeps its own.
CommandHandler settings_opener(platform::SettingsPane pane) {
  return [pane](CommandContext& context, const CommandArgs&) -> CommandResult {
    return done(context.state.platform.opener->open_settings(pane));
  };
}

// Gathers the microphone, account, keyboard, accessibility, history and a service-restart callback
// into one dictation and hands it to the shared finishing routine. Its error is passed through
// unchanged; otherwise the summary goes back as JSON.
CommandResult finish_recording(CommandContext& context, const CommandArgs&) {
  AppState& state = context.state;
  // The built-in service may have ended: have it running again for the next dictation.
  text::Dictation dictation{state.microphone,
                            state.account,
                            *state.platform.keyboard,
                            *state.platform.accessibility,
                            [&state] { state.service.ensure_running(); },
                            &state.history};
  auto summary = text::finish_recording(context.shell, dictation);
  if (!summary) return std::unexpected(summary.error());
  return text::to_json(*summary);
}

}  // namespace

void register_text_commands(CommandTable& table) {
  // The accessibility probes ask other applications over D-Bus (one that hangs costs a time-out): answered from
  // a worker, never on the UI thread.
  table.add(
      "accessibility_status",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        // Only the attempt part of the gate status goes back to the page.
        return text::insert_gate_status(*context.state.platform.accessibility).attempt;
      },
      CommandThread::worker);
  table.add(
      "accessibility_diagnostics",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        return text::accessibility_diagnostics(*context.state.platform.accessibility);
      },
      CommandThread::worker);
  table.add(
      "request_accessibility_trust",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        text::request_accessibility_trust(*context.state.platform.accessibility);
        return nullptr;
      },
      CommandThread::worker);
  // This handler and the next three pass no thread argument, so they run where the table's default
  // puts them.
  table.add("input_monitoring_status", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return context.state.platform.accessibility->can_listen_events();
  });
  table.add("open_accessibility_settings", settings_opener(platform::SettingsPane::accessibility));
  table.add("open_input_monitoring_settings", settings_opener(platform::SettingsPane::input_monitoring));
  table.add("is_primary_mouse_down", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return context.state.platform.input->primary_mouse_down();
  });
  table.add(
      "insert_text",
      [](CommandContext& context, const CommandArgs& args) -> CommandResult {
        // A missing or unusable text argument ends the command with the argument's own error
        // before anything is typed.
        auto text = args.string("text");
        if (!text) return std::unexpected(text.error());
        AppState& state = context.state;
        return done(text::insert_text_if_trusted(*state.platform.keyboard, *state.platform.accessibility, *text));
      },
      CommandThread::worker);
  table.add("finish_recording", finish_recording, CommandThread::worker);
}

}  // namespace sayvo::commands
