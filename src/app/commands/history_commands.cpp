// The dictation history as the main window shows it: list, copy, type again, retry, delete, and the switch.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "core/event_log.h"
#include "platform/shell.h"
#include "text/history_retry.h"
#include "text/insertion.h"

namespace sayvo::commands {
namespace {

// Time to click into the window the text should go to.
constexpr std::chrono::seconds kRetypeDelay{3};

// Reads the token under the record lock; a poisoned lock is treated as being signed out.
std::optional<std::string> signed_in_token(AppState& state) {
  auto store = state.account.record().lock();
  if (store.poisoned()) return std::nullopt;
  return store->token;
}

// A missing or non-string id is reported before any lookup. The found entry is returned by value.
std::expected<HistoryEntry, std::string> entry_named(AppState& state, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return std::unexpected(id.error());
  auto entry = state.history.find(*id);
  if (!entry) return std::unexpected("no such history entry");
  return *entry;
}

// The enabled flag comes from a snapshot taken after the entries are read, not under one lock with
// them.
CommandResult history_list(CommandContext& context, const CommandArgs&) {
  Json entries = Json::array();
  for (const HistoryEntry& entry : context.state.history.entries()) entries.push_back(entry_value(entry));
  const bool enabled = context.state.account.snapshot().history_enabled;
  return Json{{"enabled", enabled}, {"entries", std::move(entries)}};
}

CommandResult history_retype(CommandContext& context, const CommandArgs& args) {
  auto entry = entry_named(context.state, args);
  if (!entry) return std::unexpected(entry.error());
  // Empty text is refused before the wait, so the user is not kept waiting for nothing.
  if (entry->text.empty()) return std::unexpected("this dictation has no text yet");
  // Runs on a worker, so this pause blocks only that worker, not the UI.
  std::this_thread::sleep_for(kRetypeDelay);
  AppState& state = context.state;
  return done(text::insert_text_if_trusted(*state.platform.keyboard, *state.platform.accessibility, entry->text));
}

CommandResult history_retry(CommandContext& context, const CommandArgs& args) {
  auto id = args.string("id");
  if (!id) return std::unexpected(id.error());
  auto entry = text::retry_dictation(context.state.history, *id, signed_in_token(context.state));
  if (!entry) return std::unexpected(entry.error());
  // The page hears of a change only after the retry succeeded; a failed retry returns its error
  // and emits nothing.
  context.shell.emit("history-changed", nullptr);
  return entry_value(*entry);
}

CommandResult set_history_enabled(CommandContext& context, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  AccountStore& account = context.state.account;
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->history_enabled = *enabled;
  }
  // Keeping no history means keeping none of it, recordings included. Whatever fails, the page hears of what did
  // change and the record is saved; the first error is the answer.
  std::expected<void, std::string> cleared;
  // The history is cleared only when turning it off, and only if it is open. Turning it on clears
  // nothing and emits no event.
  if (!*enabled && context.state.history.is_open()) {
    cleared = context.state.history.clear();
    context.shell.emit("history-changed", nullptr);
  }
  log_event(*enabled ? "history on" : "history off");
  auto saved = account.persist();
  // A failed clear's error is returned even when the save worked; otherwise the save result
  // answers.
  return done(cleared ? saved : cleared);
}

// Whole numbers within the bounds; the history drops what lies beyond the new limits at once.
CommandResult set_history_limits(CommandContext& context, const CommandArgs& args) {
  auto entries = args.number("maxEntries");
  if (!entries) return std::unexpected(entries.error());
  auto days = args.number("maxDays");
  if (!days) return std::unexpected(days.error());
  // Rejects fractions and negatives; for example, 50.5 entries or -1 days fails here.
  const bool whole = *entries == std::floor(*entries) && *days == std::floor(*days) && *entries >= 0 && *days >= 0;
  // Capping at 1e9 before the cast keeps a huge double from overflowing the integer conversion.
  // For example, 1e12 entries is checked as 1e9, and within_history_bounds decides.
  if (!whole || !within_history_bounds(static_cast<std::uint64_t>(std::min(*entries, 1e9)),
                                       static_cast<std::uint64_t>(std::min(*days, 1e9))))
    return std::unexpected("history limits out of range");
  // These uncapped casts run only after the bounds check has accepted the capped values.
  const HistoryLimits limits{.max_entries = static_cast<std::size_t>(*entries),
                             .max_age = std::chrono::days(static_cast<int>(*days))};
  AccountStore& account = context.state.account;
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->history_limits = limits;
  }
  // As with the switch: the page hears of what changed and the record is saved, whatever failed.
  auto applied = context.state.history.set_limits(limits);
  // Emitted whatever set_limits returned, since the record has already been changed.
  context.shell.emit("history-changed", nullptr);
  auto saved = account.persist();
  // As with the switch, a failed set_limits error wins over the save result.
  return done(applied ? saved : applied);
}

}  // namespace

void register_history_commands(CommandTable& table) {
  table.add("history_list", history_list);
  table.add("history_delete", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto id = args.string("id");
    if (!id) return std::unexpected(id.error());
    // Delete and clear answer with nothing on success and emit no history-changed event here.
    return done(context.state.history.remove(*id));
  });
  table.add("history_clear", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return done(context.state.history.clear());
  });
  // Retype pauses for seconds before typing, so it and retry are kept off the main thread.
  table.add("history_retype", history_retype, CommandThread::worker);
  table.add("history_retry", history_retry, CommandThread::worker);
  table.add("set_history_enabled", set_history_enabled);
  table.add("set_history_limits", set_history_limits);
  table.add("copy_text", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto text = args.string("text");
    if (!text) return std::unexpected(text.error());
    return done(context.shell.copy_to_clipboard(*text));
  });
}

}  // namespace sayvo::commands
