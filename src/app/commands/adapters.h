#pragma once
// The command adapters: each group reads the page's arguments and calls the subsystem that does the work.

#include "app/commands/command_table.h"

namespace sayvo::commands {

// app_state, auth_login, auth_register, auth_logout, refresh_me.
void register_account_commands(CommandTable& table);
// list_tickets, create_ticket, submit_feedback, feedback_dismiss.
void register_support_commands(CommandTable& table);
// set_polish, dict_set, complete_onboarding.
void register_store_commands(CommandTable& table);
// server_health, recognizer_info, open_url.
void register_service_commands(CommandTable& table);
// start_recording, cancel_recording, microphone_status, prepare_microphone_access, open_microphone_settings.
void register_audio_commands(CommandTable& table);
// The permission checks and settings panes, insert_text, finish_recording, is_primary_mouse_down.
void register_text_commands(CommandTable& table);
// history_list, history_delete, history_clear, history_retype, history_retry, set_history_enabled,
// set_history_limits, copy_text.
void register_history_commands(CommandTable& table);
// set_trigger_key, set_start_at_login, tray_notice_seen, keyring_notice_seen, quit_app.
void register_desktop_commands(CommandTable& table);
// win_hide, win_minimize, set_window_height, set_hud_visible, set_hud_theme.
void register_window_commands(CommandTable& table);

// The result of a call whose success carries nothing.
CommandResult done(std::expected<void, std::string> outcome);

}  // namespace sayvo::commands
