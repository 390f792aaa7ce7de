/*
 * Registers the service commands. The health probe and recognizer lookup run on a worker with the
 * health timeout, and open_url goes through the platform opener.
 */
#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "core/endpoints.h"
#include "core/url_policy.h"
#include "service/recognizer_info.h"
#include "service/service_client.h"

namespace sayvo::commands {

void register_service_commands(CommandTable& table) {
  table.add(
      "server_health",
      [](CommandContext& context, const CommandArgs& args) -> CommandResult {
        auto url = args.string("url");
        if (!url) return std::unexpected(url.error());
        // Only the service this app talks to is probed: a caller must not make it post to any address.
        const std::string origin = url_origin(*url);
        // A URL with an empty origin, or one matching neither the service base nor the API origin,
        // answers false. No request is sent for it.
        if (origin.empty() ||
            (origin != url_origin(service::service_base_url()) && origin != url_origin(service::api_url())))
          return false;
        // Only URLs whose origin passed the check above reach the probe.
        return service::server_health(*url, context.state.service.timeouts.health);
      },
      CommandThread::worker);
  table.add(
      "recognizer_info",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        return service::recognizer_info(context.state.service.timeouts.health);
      },
      CommandThread::worker);
  table.add("open_url", [](CommandContext& context, const CommandArgs& args) -> CommandResult {
    auto url = args.string("url");
    if (!url) return std::unexpected(url.error());
    return done(service::open_url(*context.state.platform.opener, *url));
  });
}

}  // namespace sayvo::commands
