// server_health and open_url as the pages call them.

#include "app/app_state.h"
#include "service/service_commands.h"
#include "service/service_client.h"

namespace sayvo::service {

// Each command requires a "url" string argument and passes on its error unchanged when it is
// missing or of the wrong type.
void register_service_commands(CommandTable& table) {
  table.add("server_health", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    return server_health(*url, context.state.service_timeouts.health);
  });
  table.add("open_url", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    auto opened = open_url(*context.state.platform.opener, *url);
    if (!opened) return std::unexpected(opened.error());
    // A successful open has no value to return, so the command answers null.
    return nullptr;
  });
}

}  // namespace sayvo::service
