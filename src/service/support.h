#pragma once
// Support tickets and feedback.

#include <string>
#include <vector>

#include <expected>

#include "core/json.h"
#include "service/timeouts.h"
#include "store/account_store.h"

namespace sayvo::service {

// {"app","at","comment","rating","tags","version"}: the record both sent and appended to feedback.jsonl.
Json feedback_record(std::uint8_t rating, const std::vector<std::string>& tags, const std::string& comment,
                     std::uint64_t at_unix_s);

// ["Speed", "Accuracy"], quotes and backslashes escaped: how tags appear in the log line.
std::string format_tags_for_log(const std::vector<std::string>& tags);

// Each needs a signed-in session ("not signed in" otherwise). Subject and message are trimmed and required.
std::expected<Json, std::string> list_tickets(AccountStore& account, const ServiceTimeouts& timeouts);
std::expected<Json, std::string> create_ticket(AccountStore& account, const ServiceTimeouts& timeouts,
                                               const std::string& subject, const std::string& message);
// Appended to feedback.jsonl beside the store and sent; counts as sent whatever the service answers.
std::expected<void, std::string> submit_feedback(AccountStore& account, const ServiceTimeouts& timeouts,
                                                 std::uint8_t rating, const std::vector<std::string>& tags,
                                                 const std::string& comment);
// The sheet was closed without sending: asked again in 7 days.
std::expected<void, std::string> dismiss_feedback(AccountStore& account);

}  // namespace sayvo::service
