// What the desktop around the app is set to: the push-to-talk key, starting at login, the tray notice, quitting.
#include <filesystem>
#include <system_error>

#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "core/event_log.h"
#include "platform/autostart.h"
#include "platform/shell.h"

namespace sayvo::commands {
namespace {

CommandResult set_trigger_key(CommandContext& context, const CommandArgs& args) {
  auto name = args.string("key");
  if (!name) return std::unexpected(name.error());
  std::optional<TriggerKey> key = parse_trigger_key(*name);
  if (!key) return std::unexpected("unknown push-to-talk key: " + *name);
  // Applied before it is stored: the key works at once even when the record cannot be saved.
  context.state.platform.input->set_trigger_key(*key);
  AccountStore& account = context.state.account;
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->trigger_key = *key;
  }
  log_event("push-to-talk key: " + std::string(trigger_key_name(*key)));
  return done(account.persist());
}

CommandResult set_start_at_login(CommandContext&, const CommandArgs& args) {
  auto enabled = args.boolean("enabled");
  if (!enabled) return std::unexpected(enabled.error());
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("cannot tell where Sayvo is installed: " + error.message());
  auto changed = platform::set_autostart(*enabled, executable);
  if (changed) log_event(*enabled ? "start at login on" : "start at login off");
  return done(changed);
}

// The user closed a one-time note: it is not shown again.
CommandResult notice_seen(CommandContext& context, bool Store::*shown) {
  AccountStore& account = context.state.account;
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    (*store).*shown = true;
  }
  return done(account.persist());
}

}  // namespace

void register_desktop_commands(CommandTable& table) {
  table.add("set_trigger_key", set_trigger_key);
  table.add("set_start_at_login", set_start_at_login);
  table.add("tray_notice_seen", [](CommandContext& context, const CommandArgs&) {
    return notice_seen(context, &Store::tray_notice_shown);
  });
  table.add("keyring_notice_seen", [](CommandContext& context, const CommandArgs&) {
    return notice_seen(context, &Store::keyring_notice_shown);
  });
  table.add("quit_app", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    log_event("quit from the main window");
    context.shell.exit(0);
    return nullptr;
  });
}

}  // namespace sayvo::commands
