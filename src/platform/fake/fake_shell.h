/*
 * Declares the test shell and the record of one emitted event. The test builds it with the labels
 * of the windows that exist, sets public fields to script monitors, directories, tray hosting and
 * failures, then reads back the ordered call log, events, clipboard, shortcuts and exit status
 * through locked accessors.
 */
#pragma once
// A scriptable shell for tests: windows exist when the test says so, every call is recorded in order,
// events are collected, main-thread work runs inline.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "platform/shell.h"

namespace sayvo::platform {

struct EmittedEvent {
  std::string window;  // empty: to every window
  std::string event;
  Json payload;              // for comparisons
  std::string payload_text;  // exactly as serialised, member order included
};

class FakeShell final : public Shell {
 public:
  // By default the windows main and hud exist; any other label makes window operations fail.
  explicit FakeShell(std::set<std::string> windows = {"main", "hud"});

  bool window_exists(std::string_view label) override;
  std::expected<void, std::string> show_window(std::string_view label) override;
  std::expected<void, std::string> hide_window(std::string_view label) override;
  std::expected<void, std::string> minimize_window(std::string_view label) override;
  std::expected<void, std::string> unminimize_window(std::string_view label) override;
  std::expected<void, std::string> focus_window(std::string_view label) override;
  std::expected<double, std::string> scale_factor(std::string_view label) override;
  std::expected<PhysicalPosition, std::string> outer_position(std::string_view label) override;
  std::expected<PhysicalSize, std::string> outer_size(std::string_view label) override;
  std::expected<void, std::string> set_size(std::string_view label, PhysicalSize size) override;
  std::expected<void, std::string> set_position(std::string_view label, PhysicalPosition position) override;
  std::optional<MonitorGeometry> monitor_of(std::string_view label) override;
  std::optional<MonitorGeometry> primary_monitor() override;
  void on_close_requested(std::string_view label, std::function<void()> handler) override;
  std::expected<void, std::string> apply_hud_panel(std::string_view label) override;
  void emit(std::string_view event, const OrderedJson& payload) override;
  void emit_to(std::string_view window, std::string_view event, const OrderedJson& payload) override;
  std::expected<void, std::string> run_on_main_thread(std::function<void()> task) override;
  void exit(int status) override;
  std::optional<std::filesystem::path> config_dir() override;
  // Unlike config_dir, reading the data directory is not logged in calls().
  std::optional<std::filesystem::path> data_dir() override { return data_directory; }
  std::expected<void, std::string> register_shortcuts(const std::vector<std::string>& accelerators,
                                                      ShortcutHandler handler) override;
  std::expected<void, std::string> create_tray(TrayDefinition definition) override;
  // Answers tray_host, whether or not create_tray was called.
  bool tray_shown() override { return tray_host; }
  std::expected<void, std::string> copy_to_clipboard(const std::string& text) override;
  void set_activation_policy(ActivationPolicy policy) override;
  void activate_app() override;
  int run(SetupHook setup) override;

  // Test controls and observations.
  std::optional<std::filesystem::path> configuration_directory;
  std::optional<std::filesystem::path> data_directory;
  // Left empty, monitor_of and primary_monitor return nothing and scale_factor falls back to 1.0.
  std::optional<MonitorGeometry> monitor;
  // When set, register_shortcuts logs the call and then fails with this text.
  std::optional<std::string> shortcut_error;
  // When set, apply_hud_panel fails with this text for an existing window.
  std::optional<std::string> hud_panel_error;
  std::vector<std::string> calls() const;
  std::vector<EmittedEvent> events() const;
  std::vector<std::string> event_names() const;
  // Runs every handler registered for the label, in registration order; a label without handlers
  // does nothing.
  void request_close(std::string_view label);
  // Blocks until `count` events named `event` have been emitted; false after `timeout`.
  bool wait_for_events(std::string_view event, std::size_t count,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::size_t count_events(std::string_view event) const;
  std::optional<int> exit_status() const;
  std::vector<std::pair<std::string, ShortcutHandler>> shortcuts() const;
  std::optional<TrayDefinition> tray;          // what create_tray was given
  bool tray_host = true;                       // the desktop shows tray icons
  std::vector<std::string> clipboard() const;  // every text copied, in order

 private:
  std::expected<void, std::string> record(const std::string& call, std::string_view label);

  // Mutable so the const accessors can lock it; wait_for_events waits on events_changed_ with it.
  mutable std::mutex mutex_;
  std::vector<std::string> clipboard_;
  std::condition_variable events_changed_;
  std::set<std::string> windows_;
  std::vector<std::string> calls_;
  std::vector<EmittedEvent> events_;
  std::vector<std::pair<std::string, std::function<void()>>> close_handlers_;
  std::vector<std::pair<std::string, ShortcutHandler>> shortcuts_;
  std::optional<int> exit_status_;
  // Starting geometry that outer_position and outer_size report until set_position or set_size
  // succeeds.
  PhysicalPosition position_{100, 100};
  PhysicalSize size_{460, 800};
};

}  // namespace sayvo::platform
