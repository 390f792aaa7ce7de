// Opens targets with xdg-open, and settings with the desktop's own settings program. Children are reaped by a
// detached thread so no zombie is left behind.

#include <cstdlib>
#include <string_view>
#include <thread>
#include <vector>

#include "core/child_process.h"
#include "platform/opener.h"

namespace sayvo::platform {
namespace {

std::expected<void, std::string> start_detached(const std::vector<std::string>& argv, const std::string& target) {
  auto child = ChildProcess::start(argv, {.search_path = true});
  if (!child) return std::unexpected("failed to open " + target + ": " + child.error());
  // xdg-open hands the address over and ends; one that hangs is stopped after a minute.
  std::thread([child = std::move(*child)]() mutable { (void)child.wait_for(std::chrono::minutes(1)); }).detach();
  return {};
}

bool desktop_is(std::string_view name) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop != nullptr && std::string_view(desktop).find(name) != std::string_view::npos;
}

// Linux has no per-application privacy panes: the nearest pages are the desktop's sound settings (input device
// and level) and its accessibility settings.
std::vector<std::string> settings_command(SettingsPane pane) {
  bool sound = pane == SettingsPane::microphone;
  if (desktop_is("GNOME") || desktop_is("Unity") || desktop_is("Budgie"))
    return {"gnome-control-center", sound ? "sound" : "universal-access"};
  if (desktop_is("KDE")) return {"systemsettings", sound ? "kcm_pulseaudio" : "kcm_access"};
  if (desktop_is("XFCE"))
    return sound ? std::vector<std::string>{"pavucontrol", "--tab=4"}
                 : std::vector<std::string>{"xfce4-accessibility-settings"};
  return sound ? std::vector<std::string>{"pavucontrol", "--tab=4"}
               : std::vector<std::string>{"xdg-open", "https://help.gnome.org/users/gnome-help/stable/a11y.html"};
}

class XdgOpener final : public Opener {
 public:
  std::expected<void, std::string> open_external(const std::string& target) override {
    return start_detached({"xdg-open", target}, target);
  }

  std::expected<void, std::string> open_settings(SettingsPane pane) override {
    std::vector<std::string> command = settings_command(pane);
    return start_detached(command, command.front());
  }
};

}  // namespace

std::shared_ptr<Opener> make_system_opener() { return std::make_shared<XdgOpener>(); }

}  // namespace sayvo::platform
