/*
 * Registers the "app_state" command, which ignores its arguments and answers with the dashboard
 * snapshot of the application state.
 */
#include "service/dashboard_commands.h"

#include "service/dashboard.h"

namespace sayvo::service {

void register_dashboard_commands(CommandTable& table) {
  table.add("app_state", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    return dashboard_snapshot(context.state);
  });
}

}  // namespace sayvo::service
