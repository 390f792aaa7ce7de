/*
 * Adapters for support tickets and feedback. They take the page's arguments and hand them, with
 * the account store and the service timeouts, to the support service. Listing, creating and
 * submitting run on a worker; dismissing the feedback prompt runs on the main thread.
 */
#include "app/app_state.h"
#include "app/commands/adapters.h"
#include "service/support.h"

namespace sayvo::commands {
namespace {

CommandResult create_ticket(CommandContext& context, const CommandArgs& args) {
  auto subject = args.string("subject");
  if (!subject) return std::unexpected(subject.error());
  auto message = args.string("message");
  if (!message) return std::unexpected(message.error());
  return service::create_ticket(context.state.account, context.state.service.timeouts, *subject, *message);
}

CommandResult submit_feedback(CommandContext& context, const CommandArgs& args) {
  auto rating = args.u8("rating");
  // The rating must be a whole number from 0 to 255. A value like 4.5 or -1 is rejected before the
  // tags and comment are read.
  if (!rating) return std::unexpected(rating.error());
  auto tags = args.string_list("tags");
  if (!tags) return std::unexpected(tags.error());
  auto comment = args.string("comment");
  if (!comment) return std::unexpected(comment.error());
  return done(
      service::submit_feedback(context.state.account, context.state.service.timeouts, *rating, *tags, *comment));
}

}  // namespace

void register_support_commands(CommandTable& table) {
  // Each waits on the service: answered from a worker, never on the UI thread.
  table.add(
      "list_tickets",
      [](CommandContext& context, const CommandArgs&) -> CommandResult {
        return service::list_tickets(context.state.account, context.state.service.timeouts);
      },
      CommandThread::worker);
  table.add("create_ticket", create_ticket, CommandThread::worker);
  table.add("submit_feedback", submit_feedback, CommandThread::worker);
  table.add("feedback_dismiss", [](CommandContext& context, const CommandArgs&) -> CommandResult {
    // Unlike the three calls above, this one takes no timeouts and is registered for the main
    // thread.
    return done(service::dismiss_feedback(context.state.account));
  });
}

}  // namespace sayvo::commands
