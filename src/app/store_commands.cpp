/*
 * Holds the three commands that write the user store: the polish switch, the custom dictionary and
 * the end of onboarding. Each one takes the store lock only for its own change and then persists
 * the state. A poisoned lock stops the command with an error before that store write.
 */
#include "app/store_commands.h"

#include <unordered_set>

#include "app/app_state.h"
#include "core/event_log.h"
#include "app/ptt_triggers.h"
#include "audio/monitor.h"
#include "core/unicode.h"
#include "service/dashboard.h"

namespace sayvo {

// Example: [" Foo ", "foo", "", "Bar"] gives ["Foo", "Bar"], because the first spelling wins and
// empty entries are dropped. The 500 cap counts kept words, so scanning stops as soon as 500 have
// been kept.
std::vector<std::string> clean_dictionary(const std::vector<std::string>& words) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen_lower;
  for (const std::string& word : words) {
    if (kept.size() >= kDictionaryMaxEntries) break;
    std::string_view trimmed = unicode::trim(word);
    if (trimmed.empty() || unicode::count_scalars(trimmed) > kDictionaryMaxEntryScalars) continue;
    if (!seen_lower.insert(unicode::to_lower(trimmed)).second) continue;
    kept.emplace_back(trimmed);
  }
  return kept;
}

namespace {

CommandResult set_polish(CommandContext& context, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  log_event(*enabled ? "set_polish true" : "set_polish false");
  // The switch takes effect even when the store cannot record it.
  context.state.polish_enabled->store(*enabled);
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->polish = *enabled;
  }
  // The lock's scope has closed by this point, so the store lock is not held while persisting.
  persist(context.state);
  return nullptr;
}

CommandResult dict_set(CommandContext& context, const CommandArgs& args) {
  auto words = args.string_list("words");
  if (!words) return std::unexpected(words.error());
  std::vector<std::string> cleaned = clean_dictionary(*words);
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->dictionary = cleaned;
  }
  persist(context.state);
  // Answers with the cleaned list so the page can show what was actually kept.
  return Json(cleaned);
}

CommandResult complete_onboarding(CommandContext& context, const CommandArgs&) {
  Json dashboard;
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->onboarding_complete = true;
    // Read under the same lock, so the dashboard already shows onboarding as complete.
    dashboard = service::dashboard_value(*store);
  }
  persist(context.state);
  // The audio monitor and the shortcuts start only after the completed flag has been stored and
  // persisted.
  audio::ensure_audio_monitor(context.shell, context.state, audio::MonitorStart::if_needed);
  ensure_ptt_shortcuts(context.shell, context.state);
  return dashboard;
}

}  // namespace

void register_store_commands(CommandTable& table) {
  table.add("set_polish", set_polish);
  table.add("dict_set", dict_set);
  table.add("complete_onboarding", complete_onboarding);
}

}  // namespace sayvo
