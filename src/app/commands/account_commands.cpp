/*
 * Adapts the account commands. app_state answers with the dashboard view of the account record,
 * plus desktop facts the record does not hold. The sign-in, registration, sign-out and refresh
 * commands take their string arguments. They hand them to the service layer with a session context
 * built from the shell, the account store and the service timeouts. Those four are registered to
 * run on a worker.
 */
#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "platform/autostart.h"
#include "service/account.h"
#include "store/dashboard.h"

namespace sayvo::commands {
namespace {

// Built fresh for each call from references into the shared state; it keeps nothing between
// commands.
service::SessionContext session(CommandContext& context) {
  return {context.shell, context.state.account, context.state.service.timeouts};
}

CommandResult auth_login(CommandContext& context, const CommandArgs& args) {
  auto email = args.string("email");
  // Arguments are checked in order and the first failure is the answer, so a call lacking both
  // email and password reports only email.
  if (!email) return std::unexpected(email.error());
  auto password = args.string("password");
  if (!password) return std::unexpected(password.error());
  return service::sign_in(session(context), *email, *password);
}

CommandResult auth_register(CommandContext& context, const CommandArgs& args) {
  auto name = args.string("name");
  if (!name) return std::unexpected(name.error());
  auto email = args.string("email");
  if (!email) return std::unexpected(email.error());
  auto password = args.string("password");
  if (!password) return std::unexpected(password.error());
  return service::register_account(session(context), *name, *email, *password);
}

}  // namespace

void register_account_commands(CommandTable& table) {
  table.add("app_state", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    Store store = context.state.account.snapshot();
    Json state = dashboard_value(store);
    // What the desktop says, which the record does not hold: read when the window opens.
    state["startAtLogin"] = platform::autostart_enabled();
    // A notice is due only while its condition holds and the record has not marked it shown. For
    // example, a missing tray with tray_notice_shown false gives true.
    state["trayNoticeDue"] = context.state.tray_missing.load() && !store.tray_notice_shown;
    state["keyringNoticeDue"] = context.state.account.keyring_missing() && !store.keyring_notice_shown;
    return state;
  });
  // The service and the keyring may take their time: answered from a worker, never on the UI thread.
  table.add("auth_login", auth_login, CommandThread::worker);
  table.add("auth_register", auth_register, CommandThread::worker);
  table.add(
      "auth_logout",
      [](CommandContext& context, const CommandArgs&) -> CommandResult { return service::sign_out(session(context)); },
      CommandThread::worker);
  table.add(
      "refresh_me",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        return service::refresh_session(session(context));
      },
      CommandThread::worker);
}

}  // namespace sayvo::commands
