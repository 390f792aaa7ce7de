#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "service/service_client.h"

namespace sayvo::commands {

void register_service_commands(CommandTable& table) {
  table.add(
      "server_health",
      [](CommandContext& context, const CommandArgs& args) -> CommandResult {
        auto url = args.string("url");
        if (!url) return std::unexpected(url.error());
        return service::server_health(*url, context.state.service.timeouts.health);
      },
      CommandThread::worker);
  table.add("open_url", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    return done(service::open_url(*context.state.platform.opener, *url));
  });
}

}  // namespace sayvo::commands
