/*
 * Declares the windowless shell. Every window operation fails through no_window, and monitor
 * queries give nullopt. Tray, activation and close hooks accept their calls and do nothing. Events
 * and main-thread work go through a sink and a task channel set up in the constructor.
 */
#pragma once
// A shell without windows, for sayvo-cli and scripts: window operations do nothing, events go to a sink,
// main-thread work runs on the thread that called run().

#include <functional>
#include <mutex>

#include "core/channel.h"
#include "platform/shell.h"

namespace sayvo::platform {

class HeadlessShell final : public Shell {
 public:
  using EventSink = std::function<void(std::string_view event, const OrderedJson& payload)>;

  // `sink` may be called from any thread; calls are serialised. `shortcuts` may be null (no display).
  explicit HeadlessShell(EventSink sink, std::unique_ptr<GlobalShortcuts> shortcuts = nullptr);

  // No window ever exists, so every labelled operation fails with the same "not found" text.
  bool window_exists(std::string_view) override { return false; }
  std::expected<void, std::string> show_window(std::string_view label) override { return no_window(label); }
  std::expected<void, std::string> hide_window(std::string_view label) override { return no_window(label); }
  std::expected<void, std::string> minimize_window(std::string_view label) override { return no_window(label); }
  std::expected<void, std::string> unminimize_window(std::string_view label) override { return no_window(label); }
  std::expected<void, std::string> focus_window(std::string_view label) override { return no_window(label); }
  std::expected<double, std::string> scale_factor(std::string_view label) override;
  std::expected<PhysicalPosition, std::string> outer_position(std::string_view label) override;
  std::expected<PhysicalSize, std::string> outer_size(std::string_view label) override;
  std::expected<void, std::string> set_size(std::string_view label, PhysicalSize) override { return no_window(label); }
  std::expected<void, std::string> set_position(std::string_view label, PhysicalPosition) override {
    return no_window(label);
  }
  std::optional<MonitorGeometry> monitor_of(std::string_view) override { return std::nullopt; }
  std::optional<MonitorGeometry> primary_monitor() override { return std::nullopt; }
  void on_close_requested(std::string_view, std::function<void()>) override {}
  std::expected<void, std::string> apply_hud_panel(std::string_view label) override { return no_window(label); }

  void emit(std::string_view event, const OrderedJson& payload) override;
  void emit_to(std::string_view window, std::string_view event, const OrderedJson& payload) override;
  std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override;
  void exit(int status) override;
  // The config directory is the XDG one, so the headless driver reads the same settings.
  std::optional<std::filesystem::path> config_dir() override { return xdg_config_dir(); }
  std::expected<void, std::string> register_shortcuts(const std::vector<std::string>& accelerators,
                                                      ShortcutHandler handler) override;
  // Creating a tray succeeds and does nothing, so a setup that builds one still goes on.
  std::expected<void, std::string> create_tray(TrayDefinition) override { return {}; }
  void set_activation_policy(ActivationPolicy) override {}
  void activate_app() override {}
  int run(SetupHook setup) override;

 private:
  static std::expected<void, std::string> no_window(std::string_view label);

  // A task either runs work or carries an exit status; run() checks the status first.
  struct Task {
    std::function<void()> work;
    std::optional<int> exit_status;
  };

  EventSink sink_;
  std::mutex sink_mutex_;
  // This is optional so the constructor can fill it from the channel pair it makes while
  // initialising tasks_, which is declared after it.
  std::optional<Sender<Task>> tasks_sender_;
  Receiver<Task> tasks_;
  // Members are destroyed in reverse order, so the shortcuts object and its thread go before the
  // sender and receiver that its handler posts into.
  std::unique_ptr<GlobalShortcuts> shortcuts_;  // last: its thread posts to the queue above
};

}  // namespace sayvo::platform
