#pragma once
// The application handle: the desktop shell that owns the windows, the event loop and the page bridge.
// Linux: GTK 3 + WebKitGTK; sayvo-cli: a headless shell without windows; tests: a recording fake.
//
// Window operations, activation and tray work must run on the main thread; emit/emit_to and
// run_on_main_thread may be called from any thread (the shell marshals to the main thread). Window operations
// on a label that does not exist do nothing and report failure as an error value, never by throwing.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/identity.h"
#include "core/json.h"
#include "platform/global_shortcuts.h"

namespace sayvo::platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PhysicalRectangle {
  PhysicalPosition position;
  PhysicalSize size;
};

struct MonitorGeometry {
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  // What panels and docks leave free; empty when the desktop does not say (then the whole monitor).
  PhysicalRectangle work_area{};
};

enum class ActivationPolicy { regular, accessory };

// The tray icon: an image, a tooltip and a menu of entries (an empty id is a separator).
struct TrayMenuItem {
  std::string id;
  std::string label;
};
struct TrayDefinition {
  std::string_view icon_png;
  std::string tooltip;
  std::vector<TrayMenuItem> menu;
  std::function<void(const std::string& id)> on_menu;  // main thread
  std::function<void()> on_activate;                   // the icon itself clicked; main thread
};

using SetupHook = std::function<std::expected<void, std::string>()>;

class Shell;
// What a page asks of the application: a named command with its arguments. The reply is called exactly once,
// on any thread, with the result or the error text the page's promise rejects with.
using PageReply = std::function<void(std::expected<OrderedJson, std::string>)>;
// `window` is the label of the window whose page asked.
using PageDispatch = std::function<void(Shell& shell, std::string_view window, std::string_view command,
                                        const Json& arguments, PageReply reply)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // Windows, by label ("main", "hud"). Main thread, except window_exists (any thread).
  virtual bool window_exists(std::string_view label) = 0;
  virtual std::expected<void, std::string> show_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> hide_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> minimize_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> unminimize_window(std::string_view label) = 0;
  virtual std::expected<void, std::string> focus_window(std::string_view label) = 0;
  virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;
  virtual std::expected<PhysicalPosition, std::string> outer_position(std::string_view label) = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size(std::string_view label) = 0;
  virtual std::expected<void, std::string> set_size(std::string_view label, PhysicalSize size) = 0;
  virtual std::expected<void, std::string> set_position(std::string_view label, PhysicalPosition position) = 0;
  // The monitor the window is on, else the primary one; nullopt when there is none.
  virtual std::optional<MonitorGeometry> monitor_of(std::string_view label) = 0;
  // The primary monitor (else the first); nullopt when there is none.
  virtual std::optional<MonitorGeometry> primary_monitor() = 0;
  // Close requests on the window are cancelled and handed to `handler` instead.
  virtual void on_close_requested(std::string_view label, std::function<void()> handler) = 0;
  // Turns the window into the non-activating, click-through, always-on-top panel. Main thread.
  virtual std::expected<void, std::string> apply_hud_panel(std::string_view label) = 0;

  // Events to every page, or to the pages of one window. Any thread. The payload keeps its member order.
  virtual void emit(std::string_view event, const OrderedJson& payload) = 0;
  virtual void emit_to(std::string_view window, std::string_view event, const OrderedJson& payload) = 0;

  // Schedules `task` on the main thread. Any thread. Error when the loop can no longer take work.
  virtual std::expected<void, std::string> run_on_main_thread(std::function<void()> task) = 0;

  // Ends the event loop; run() then returns `status`. Any thread.
  virtual void exit(int status) = 0;

  // The per-user configuration directory; nullopt when it cannot be resolved.
  virtual std::optional<std::filesystem::path> config_dir() = 0;
  // The per-user data directory (the dictation history); nullopt when it cannot be resolved.
  virtual std::optional<std::filesystem::path> data_dir() { return std::nullopt; }

  // Registers global shortcuts such as "Alt+Space" in one call; the handler runs on the main thread.
  virtual std::expected<void, std::string> register_shortcuts(const std::vector<std::string>& accelerators,
                                                              ShortcutHandler handler) = 0;

  // Creates the tray icon once. Main thread.
  virtual std::expected<void, std::string> create_tray(TrayDefinition definition) = 0;
  // false when the desktop has nothing that shows a tray icon. Main thread, after create_tray.
  virtual bool tray_shown() { return true; }
  // Puts text on the clipboard, only ever at the user's request. Any thread.
  virtual std::expected<void, std::string> copy_to_clipboard(const std::string& /*text*/) {
    return std::unexpected("this desktop has no clipboard");
  }

  virtual void set_activation_policy(ActivationPolicy policy) = 0;
  // Brings the application to the front, ignoring other applications.
  virtual void activate_app() = 0;

  // Runs the event loop; `setup` runs once on the main thread when the loop is ready. An error from `setup`
  // abandons start-up. Returns the exit status.
  virtual int run(SetupHook setup) = 0;
};

// An XDG base directory: $`variable` when it is absolute, else $HOME/`fallback`; nullopt when neither can be
// formed (relative values are invalid by the base-directory rules and are ignored).
std::optional<std::filesystem::path> xdg_base_dir(const char* variable, const char* fallback);
// $XDG_CONFIG_HOME/app.sayvo.desktop, else ~/.config/app.sayvo.desktop; nullopt when neither can be formed.
std::optional<std::filesystem::path> xdg_config_dir();
// $XDG_DATA_HOME/app.sayvo.desktop, else ~/.local/share/app.sayvo.desktop; nullopt when neither can be formed.
std::optional<std::filesystem::path> xdg_data_dir();

}  // namespace sayvo::platform
