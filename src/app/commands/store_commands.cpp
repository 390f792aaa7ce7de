/*
 * Adapters that change the account record from the main window: the polish switch, the custom
 * dictionary and finishing onboarding. Each edits the record under its lock and releases it before
 * persisting. complete_onboarding then starts dictation.
 */
#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "app/startup.h"
#include "core/event_log.h"
#include "store/dashboard.h"
#include "store/dictionary.h"

namespace sayvo::commands {
namespace {

CommandResult set_polish(CommandContext& context, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  log_event(*enabled ? "set_polish true" : "set_polish false");
  AccountStore& account = context.state.account;
  // The store's own polish setting is applied before the record is locked, so it is in effect even
  // when the lock turns out poisoned.
  account.set_polish_enabled(*enabled);
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->polish = *enabled;
  }
  // The persist result is not checked, so the command answers null even if saving fails.
  account.persist();
  return nullptr;
}

CommandResult dict_set(CommandContext& context, const CommandArgs& args) {
  auto words = args.string_list("words");
  if (!words) return std::unexpected(words.error());
  std::vector<std::string> cleaned = clean_dictionary(*words);
  AccountStore& account = context.state.account;
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->dictionary = cleaned;
  }
  account.persist();
  // Answers with the cleaned list, so the page shows what was actually kept.
  return Json(cleaned);
}

CommandResult complete_onboarding(CommandContext& context, const CommandArgs&) {
  AccountStore& account = context.state.account;
  Json dashboard;
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->onboarding_complete = true;
    // Built inside the lock, so the dashboard shows the record with onboarding already marked
    // complete.
    dashboard = dashboard_value(*store);
  }
  account.persist();
  // Dictation starts only after the record lock is released and the persist call has returned.
  start_dictation_when_onboarded(context.shell, context.state);
  return dashboard;
}

}  // namespace

void register_store_commands(CommandTable& table) {
  table.add("set_polish", set_polish);
  table.add("dict_set", dict_set);
  table.add("complete_onboarding", complete_onboarding);
}

}  // namespace sayvo::commands
