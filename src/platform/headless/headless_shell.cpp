/*
 * Implements the windowless shell as a task loop. run_on_main_thread and exit post Tasks into a
 * channel, and run() takes them in order on its own thread, returning the status of the first exit
 * task it meets. Window queries report "not found", events pass to the sink under a lock, and
 * shortcut presses are re-posted into the same loop.
 */
#include "platform/headless/headless_shell.h"

namespace sayvo::platform {
// tasks_sender_ is declared before tasks_, so it already exists as an empty optional when this
// lambda fills it with the sender and hands back the receiver for tasks_.
HeadlessShell::HeadlessShell(EventSink sink, std::unique_ptr<GlobalShortcuts> shortcuts)
    : sink_(std::move(sink)),
      tasks_([this] {
        auto [sender, receiver] = make_channel<Task>();
        tasks_sender_.emplace(std::move(sender));
        return std::move(receiver);
      }()),
      shortcuts_(std::move(shortcuts)) {}

std::expected<void, std::string> HeadlessShell::no_window(std::string_view label) {
  return std::unexpected("window " + std::string(label) + " not found");
}

std::expected<double, std::string> HeadlessShell::scale_factor(std::string_view label) {
  return std::unexpected("window " + std::string(label) + " not found");
}

std::expected<PhysicalPosition, std::string> HeadlessShell::outer_position(std::string_view label) {
  return std::unexpected("window " + std::string(label) + " not found");
}

std::expected<PhysicalSize, std::string> HeadlessShell::outer_size(std::string_view label) {
  return std::unexpected("window " + std::string(label) + " not found");
}

void HeadlessShell::emit(std::string_view event, const OrderedJson& payload) {
  std::lock_guard lock(sink_mutex_);
  if (sink_) sink_(event, payload);
}

void HeadlessShell::emit_to(std::string_view, std::string_view event, const OrderedJson& payload) {
  emit(event, payload);
}

std::expected<void, std::string> HeadlessShell::run_on_main_thread(std::function<void()> task) {
  // A send that reports failure is turned into an error for the caller.
  if (!tasks_sender_->send(Task{std::move(task), std::nullopt})) return std::unexpected("event loop closed");
  return {};
}

// An exit task carries no work; a failed send is ignored.
void HeadlessShell::exit(int status) { (void)tasks_sender_->send(Task{nullptr, status}); }

std::expected<void, std::string> HeadlessShell::register_shortcuts(const std::vector<std::string>& accelerators,
                                                                   ShortcutHandler handler) {
  if (!shortcuts_) return std::unexpected("global shortcuts need a display");
  // Deliver on the loop's thread, like every handler of this shell.
  return shortcuts_->register_shortcuts(accelerators, [this, handler](ShortcutState state) {
    (void)run_on_main_thread([handler, state] { handler(state); });
  });
}

int HeadlessShell::run(SetupHook setup) {
  // If setup fails, the loop never runs.
  if (auto ready = setup(); !ready) return 1;
  // The loop ends with status 0 once recv yields no more tasks.
  while (std::optional<Task> task = tasks_.recv()) {
    if (task->exit_status) return *task->exit_status;
    if (task->work) task->work();
  }
  return 0;
}

}  // namespace sayvo::platform
