#pragma once
// Starting the application when the user logs in. Linux (and any XDG desktop): an entry in
// $XDG_CONFIG_HOME/autostart named as the application's desktop file, which the session starts at login.

#include <expected>
#include <filesystem>
#include <string>

namespace sayvo::platform {

// The entry exists and no desktop setting has turned it off (Hidden=true, X-GNOME-Autostart-enabled=false).
bool autostart_enabled();

// Writes the entry, which starts `executable`, or removes it. A missing entry is not an error to remove.
std::expected<void, std::string> set_autostart(bool enabled, const std::filesystem::path& executable);

// The desktop entry's quoting of one argument: a path with spaces or reserved characters in double quotes.
std::string desktop_entry_argument(const std::string& argument);

}  // namespace sayvo::platform
