/*
 * Manages the session's autostart entry, a .desktop file named after the bundle identifier in the
 * XDG config folder's autostart directory. set_autostart either writes the entry (through a
 * temporary file renamed over it) or removes it. autostart_enabled reports whether the entry
 * exists and is not switched off. desktop_entry_argument quotes the executable path for the Exec
 * line.
 */
#include "platform/autostart.h"

#include <fstream>
#include <optional>
#include <system_error>

#include "core/identity.h"
#include "platform/shell.h"

namespace sayvo::platform {
namespace {

std::optional<std::filesystem::path> autostart_entry() {
  auto base = xdg_base_dir("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base / "autostart" / (std::string(kBundleIdentifier) + ".desktop");
}

std::string entry_text(const std::filesystem::path& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Sayvo\n"
         "Comment=Hold a key, speak, let go: your words are typed where you are\n"
         "Exec=" +
         desktop_entry_argument(executable.string()) +
         "\n"
         "Icon=" +
         std::string(kBundleIdentifier) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::string desktop_entry_argument(const std::string& argument) {
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`=%";
  if (!argument.empty() && argument.find_first_of(kReserved) == std::string::npos) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // Inside a desktop entry's string value a backslash is itself escaped once more, and % starts a field code.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';
    escaped += c;
  }
  return escaped;
}

bool autostart_enabled() {
  std::optional<std::filesystem::path> entry = autostart_entry();
  if (!entry) return false;
  std::ifstream file(*entry);
  if (!file) return false;
  std::string line;
  while (std::getline(file, line)) {
    // Lines are compared whole. An entry that exists and has neither line counts as enabled.
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::expected<void, std::string> set_autostart(bool enabled, const std::filesystem::path& executable) {
  std::optional<std::filesystem::path> entry = autostart_entry();
  if (!entry) return std::unexpected("cannot find the autostart folder: HOME is not set");
  std::error_code error;
  if (!enabled) {
    // Removing an entry that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(*entry, error);
    if (error) return std::unexpected("cannot remove " + entry->string() + ": " + error.message());
    return {};
  }
  std::filesystem::create_directories(entry->parent_path(), error);
  if (error) return std::unexpected("cannot create " + entry->parent_path().string() + ": " + error.message());
  // Written beside and renamed over, so the session never reads half an entry.
  std::filesystem::path temporary = *entry;
  temporary += ".new";
  {
    std::ofstream file(temporary, std::ios::trunc);
    file << entry_text(executable);
    file.close();
    // close flushes the text, so checking the stream afterwards catches write failures as well as
    // a failed open.
    if (!file) {
      std::filesystem::remove(temporary, error);
      return std::unexpected("cannot write " + entry->string());
    }
  }
  // The rename replaces any existing entry in one step.
  std::filesystem::rename(temporary, *entry, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    return std::unexpected("cannot write " + entry->string() + ": " + error.message());
  }
  return {};
}

}  // namespace sayvo::platform
