/*
 * Decides whether the page in a given window may run a named command, using one fixed allow-list
 * per window. The HUD's list holds only the three recording commands, while the main window's list
 * holds the commands its screens use. Any other window label, an empty one included, matches
 * neither list and is refused. The check looks only at names and never at arguments, so any
 * command allowed to a window accepts whatever arguments that page sends.
 */
#include "app/page_access.h"

#include <algorithm>
#include <array>

namespace sayvo {
namespace {

// Names are matched exactly and case-sensitively. A command left out here is refused to the HUD
// even when the main window may run it.
constexpr std::array<std::string_view, 3> kHudCommands = {"start_recording", "cancel_recording", "finish_recording"};

// The declared size must equal the number of names. More names would not compile, and fewer would
// pad the array with empty views.
constexpr std::array<std::string_view, 44> kMainCommands = {"app_state",
                                                            "auth_login",
                                                            "auth_register",
                                                            "auth_logout",
                                                            "refresh_me",
                                                            "start_recording",
                                                            "cancel_recording",
                                                            "finish_recording",
                                                            "microphone_status",
                                                            "prepare_microphone_access",
                                                            "open_microphone_settings",
                                                            "open_url",
                                                            "set_polish",
                                                            "dict_set",
                                                            "complete_onboarding",
                                                            "list_tickets",
                                                            "create_ticket",
                                                            "submit_feedback",
                                                            "feedback_dismiss",
                                                            "accessibility_status",
                                                            "accessibility_diagnostics",
                                                            "request_accessibility_trust",
                                                            "input_monitoring_status",
                                                            "open_accessibility_settings",
                                                            "open_input_monitoring_settings",
                                                            "win_hide",
                                                            "win_minimize",
                                                            "set_window_height",
                                                            "set_hud_visible",
                                                            "set_hud_theme",
                                                            "set_trigger_key",
                                                            "set_start_at_login",
                                                            "tray_notice_seen",
                                                            "keyring_notice_seen",
                                                            "quit_app",
                                                            "recognizer_info",
                                                            "history_list",
                                                            "history_delete",
                                                            "history_clear",
                                                            "history_retype",
                                                            "history_retry",
                                                            "set_history_enabled",
                                                            "set_history_limits",
                                                            "copy_text"};

// A plain linear search over the list, so the entries need no particular order.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& commands, std::string_view command) {
  return std::find(commands.begin(), commands.end(), command) != commands.end();
}

}  // namespace

// A command is allowed only when the window is exactly "hud" or "main" and the name is on that
// window's list. Whether the command exists at all is not checked here. For example, window "hud"
// with "history_clear" fails with "command history_clear is not available to the hud window",
// while window "main" with the same name succeeds.
std::expected<void, std::string> page_may_call(std::string_view window, std::string_view command) {
  const bool allowed =
      (window == "hud" && listed(kHudCommands, command)) || (window == "main" && listed(kMainCommands, command));
  if (allowed) return {};
  // The message repeats the command and the window exactly as given, so an unexpected window label
  // shows up verbatim in the refusal.
  return std::unexpected("command " + std::string(command) + " is not available to the " + std::string(window) +
                         " window");
}

}  // namespace sayvo
