/*
 * Serves the ticket and feedback endpoints for an account that is already identified. Each handler
 * checks the JSON body, calls one storage method keyed by the account id and wraps the outcome in
 * an ApiReply. Check failures become 400 detail replies with a specific message. Storage failures
 * are logged and become a generic 500 through storage_failure.
 */
#include "server/admin_api.h"

#include "core/clock.h"
#include "core/unicode.h"
#include "server/service_log.h"

namespace sayvo::server {
namespace {

constexpr std::size_t kMaxSubjectChars = 200;
constexpr std::size_t kMaxMessageChars = 10000;
constexpr std::size_t kMaxFeedbackTags = 20;
constexpr std::size_t kMaxFeedbackCommentChars = 5000;

// One shape for tickets, used both in the list and for the single ticket just created.
OrderedJson ticket_json(const Ticket& ticket) {
  return OrderedJson{{"id", ticket.id},
                     {"subject", ticket.subject},
                     {"message", ticket.message},
                     {"status", ticket.status},
                     {"created_at", ticket.created_at}};
}

// The storage error text goes to the log and stays out of the client's reply.
ApiReply storage_failure(const std::string& what, const std::string& error) {
  service_log("storage error (" + what + "): " + error);
  return detail_reply(500, "The service could not complete the request.");
}

// A trimmed, non-empty text member no longer than `max_chars`.
std::expected<std::string, std::string> text_member(const Json& body, const char* name, std::size_t max_chars) {
  auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return std::unexpected(std::string(name) + " must be a string");
  // Trims before the empty check and the length limit, and the trimmed text is what gets stored.
  std::string_view text = unicode::trim(found->get_ref<const std::string&>());
  // This message is the same for either member; subject is checked first.
  if (text.empty()) return std::unexpected("subject and message required");
  if (unicode::count_scalars(text) > max_chars)
    return std::unexpected(std::string(name) + " is longer than " + std::to_string(max_chars) + " characters");
  return std::string(text);
}

std::expected<void, std::string> check_feedback(const Json& body) {
  if (!body.is_object()) return std::unexpected("feedback must be a JSON object");
  for (const char* name : {"app", "comment", "version"})
    if (!body.contains(name) || !body[name].is_string())
      return std::unexpected(std::string(name) + " must be a string");
  // rating must be an unsigned JSON integer: -1, 3.5, "3" and 256 are all rejected.
  if (!body.contains("rating") || !body["rating"].is_number_unsigned() || body["rating"].get<std::uint64_t>() > 255)
    return std::unexpected("rating must be a whole number from 0 to 255");
  if (!body.contains("at") || !body["at"].is_number_unsigned()) return std::unexpected("at must be a whole number");
  if (!body.contains("tags") || !body["tags"].is_array() || body["tags"].size() > kMaxFeedbackTags)
    return std::unexpected("tags must be a list of at most 20 texts");
  // Each tag is limited to 200 bytes, not characters.
  for (const Json& tag : body["tags"])
    if (!tag.is_string() || tag.get_ref<const std::string&>().size() > 200)
      return std::unexpected("tags must be a list of at most 20 texts");
  if (unicode::count_scalars(body["comment"].get_ref<const std::string&>()) > kMaxFeedbackCommentChars)
    return std::unexpected("comment is longer than 5000 characters");
  return {};
}

}  // namespace

ApiReply AdminApi::list_tickets(const Account& account) {
  auto tickets = storage_.list_tickets(account.id);
  if (!tickets) return storage_failure("list tickets", tickets.error());
  OrderedJson list = OrderedJson::array();
  for (const Ticket& ticket : *tickets) list.push_back(ticket_json(ticket));
  return ApiReply{200, OrderedJson{{"tickets", std::move(list)}}};
}

ApiReply AdminApi::create_ticket(const Account& account, const Json& body) {
  if (!body.is_object()) return detail_reply(400, "the ticket must be a JSON object");
  auto subject = text_member(body, "subject", kMaxSubjectChars);
  if (!subject) return detail_reply(400, subject.error());
  auto message = text_member(body, "message", kMaxMessageChars);
  if (!message) return detail_reply(400, message.error());
  // created_at comes from the server clock, in Unix seconds.
  auto ticket = storage_.create_ticket(account.id, *subject, *message, static_cast<std::int64_t>(unix_seconds_now()));
  if (!ticket) return storage_failure("create ticket", ticket.error());
  return ApiReply{200, ticket_json(*ticket)};
}

ApiReply AdminApi::add_feedback(const Account& account, const Json& body) {
  if (auto ok = check_feedback(body); !ok) return detail_reply(400, ok.error());
  // The checked body is stored whole as compact JSON, including members not checked above. The
  // stored time is the server's own, separate from the body's "at".
  FeedbackRecord record{account.id, to_compact(body), static_cast<std::int64_t>(unix_seconds_now())};
  if (auto added = storage_.add_feedback(record); !added) return storage_failure("add feedback", added.error());
  return ApiReply{200, OrderedJson{{"ok", true}}};
}

}  // namespace sayvo::server
