/*
 * Implements the test shell: window operations go to one ordered call log and fail with a message
 * for any label outside the window set, emitted events are stored with their exact serialised text
 * and announced through a condition variable, and setup and main-thread tasks run inline on the
 * caller. Size and position setters change the stored geometry only when the window exists. Close
 * handlers are collected per label and run only when the test calls request_close.
 */
#include "platform/fake/fake_shell.h"

#include <algorithm>

namespace sayvo::platform {

FakeShell::FakeShell(std::set<std::string> windows) : windows_(std::move(windows)) {}

// The call is logged even when the window is missing, so calls() also shows failed attempts; an
// entry is the call name, a space and the label, e.g. "show hud".
std::expected<void, std::string> FakeShell::record(const std::string& call, std::string_view label) {
  std::lock_guard lock(mutex_);
  calls_.push_back(call + " " + std::string(label));
  if (windows_.find(std::string(label)) == windows_.end())
    return std::unexpected("window " + std::string(label) + " not found");
  return {};
}

bool FakeShell::window_exists(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.find(std::string(label)) != windows_.end();
}

std::expected<void, std::string> FakeShell::show_window(std::string_view label) { return record("show", label); }
std::expected<void, std::string> FakeShell::hide_window(std::string_view label) { return record("hide", label); }
std::expected<void, std::string> FakeShell::minimize_window(std::string_view label) {
  return record("minimize", label);
}
std::expected<void, std::string> FakeShell::unminimize_window(std::string_view label) {
  return record("unminimize", label);
}
std::expected<void, std::string> FakeShell::focus_window(std::string_view label) { return record("focus", label); }

// Any existing window reports the scripted monitor's scale, or 1.0 when the test set no monitor.
std::expected<double, std::string> FakeShell::scale_factor(std::string_view label) {
  if (!window_exists(label)) return std::unexpected("window not found");
  return monitor ? monitor->scale_factor : 1.0;
}

std::expected<PhysicalPosition, std::string> FakeShell::outer_position(std::string_view label) {
  if (!window_exists(label)) return std::unexpected("window not found");
  std::lock_guard lock(mutex_);
  return position_;
}

std::expected<PhysicalSize, std::string> FakeShell::outer_size(std::string_view label) {
  if (!window_exists(label)) return std::unexpected("window not found");
  std::lock_guard lock(mutex_);
  return size_;
}

std::expected<void, std::string> FakeShell::set_size(std::string_view label, PhysicalSize size) {
  // Logged as e.g. "set_size 460x800 main"; the stored size changes only if record succeeded.
  auto result = record("set_size " + std::to_string(size.width) + "x" + std::to_string(size.height), label);
  std::lock_guard lock(mutex_);
  if (result) size_ = size;
  return result;
}

std::expected<void, std::string> FakeShell::set_position(std::string_view label, PhysicalPosition position) {
  auto result = record("set_position " + std::to_string(position.x) + "," + std::to_string(position.y), label);
  std::lock_guard lock(mutex_);
  if (result) position_ = position;
  return result;
}

std::optional<MonitorGeometry> FakeShell::monitor_of(std::string_view) { return monitor; }
std::optional<MonitorGeometry> FakeShell::primary_monitor() { return monitor; }

void FakeShell::on_close_requested(std::string_view label, std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  calls_.push_back("on_close_requested " + std::string(label));
  close_handlers_.emplace_back(std::string(label), std::move(handler));
}

std::expected<void, std::string> FakeShell::apply_hud_panel(std::string_view label) {
  auto result = record("apply_hud_panel", label);
  // A missing window is reported first; the scripted panel error applies only to an existing
  // window, and the call is logged either way.
  if (result && hud_panel_error) return std::unexpected(*hud_panel_error);
  return result;
}

// Broadcasts are stored with an empty window name.
void FakeShell::emit(std::string_view event, const OrderedJson& payload) { emit_to("", event, payload); }

void FakeShell::emit_to(std::string_view window, std::string_view event, const OrderedJson& payload) {
  // Serialises first and parses that text back, so payload compares as JSON while payload_text
  // keeps the member order the code produced.
  std::string text = to_compact(payload);
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(window), std::string(event), Json::parse(text), text});
  }
  // Notified after the lock is released, so a waiter in wait_for_events can take it at once.
  events_changed_.notify_all();
}

std::size_t FakeShell::count_events(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const EmittedEvent& e) { return e.event == event; }));
}

bool FakeShell::wait_for_events(std::string_view event, std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Counts every event with that name so far, including ones emitted before the call, so a count
  // already reached, or a count of 0, returns true at once.
  return events_changed_.wait_for(lock, timeout, [&] {
    return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(),
                                                  [&](const EmittedEvent& e) { return e.event == event; })) >= count;
  });
}

std::expected<void, std::string> FakeShell::run_on_main_thread(std::function<void()> task) {
  // Runs the task on the calling thread, so work the code posts to the main thread is finished
  // when this returns.
  task();
  return {};
}

std::expected<void, std::string> FakeShell::copy_to_clipboard(const std::string& text) {
  std::lock_guard lock(mutex_);
  clipboard_.push_back(text);
  return {};
}

std::vector<std::string> FakeShell::clipboard() const {
  std::lock_guard lock(mutex_);
  return clipboard_;
}

// Only records the status; nothing stops, and run returns it afterwards.
void FakeShell::exit(int status) {
  std::lock_guard lock(mutex_);
  calls_.push_back("exit " + std::to_string(status));
  exit_status_ = status;
}

std::optional<std::filesystem::path> FakeShell::config_dir() {
  std::lock_guard lock(mutex_);
  calls_.push_back("config_dir");
  return configuration_directory;
}

std::expected<void, std::string> FakeShell::register_shortcuts(const std::vector<std::string>& accelerators,
                                                               ShortcutHandler handler) {
  std::lock_guard lock(mutex_);
  std::string joined;
  // Joins with commas, e.g. {"Alt+Space", "F9"} gives "Alt+Space,F9".
  for (const auto& accelerator : accelerators) joined += (joined.empty() ? "" : ",") + accelerator;
  calls_.push_back("register_shortcuts " + joined);
  // The call is logged before the scripted error, and a failed registration keeps no handlers; on
  // success each accelerator gets its own copy of the handler.
  if (shortcut_error) return std::unexpected(*shortcut_error);
  for (const auto& accelerator : accelerators) shortcuts_.emplace_back(accelerator, handler);
  return {};
}

std::expected<void, std::string> FakeShell::create_tray(TrayDefinition definition) {
  std::lock_guard lock(mutex_);
  calls_.push_back("create_tray");
  tray = std::move(definition);
  return {};
}

void FakeShell::set_activation_policy(ActivationPolicy policy) {
  std::lock_guard lock(mutex_);
  calls_.push_back(policy == ActivationPolicy::accessory ? "activation_policy accessory" : "activation_policy regular");
}

void FakeShell::activate_app() {
  std::lock_guard lock(mutex_);
  calls_.push_back("activate_app");
}

int FakeShell::run(SetupHook setup) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back("run");
  }
  // A failed setup yields 1; otherwise the status passed to exit during setup, or 0 if exit was
  // never called.
  if (auto ready = setup(); !ready) return 1;
  std::lock_guard lock(mutex_);
  return exit_status_.value_or(0);
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> FakeShell::event_names() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  names.reserve(events_.size());
  for (const auto& event : events_) names.push_back(event.event);
  return names;
}

void FakeShell::request_close(std::string_view label) {
  // Handlers are copied out and run after the lock is dropped, so a handler may call back into the
  // shell without deadlocking on mutex_.
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(mutex_);
    for (auto& [window, handler] : close_handlers_)
      if (window == label) handlers.push_back(handler);
  }
  for (auto& handler : handlers) handler();
}

std::optional<int> FakeShell::exit_status() const {
  std::lock_guard lock(mutex_);
  return exit_status_;
}

std::vector<std::pair<std::string, ShortcutHandler>> FakeShell::shortcuts() const {
  std::lock_guard lock(mutex_);
  return shortcuts_;
}

}  // namespace sayvo::platform
