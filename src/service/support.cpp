/*
 * Handles support tickets and feedback for a signed-in session. Each request first copies the
 * token out of the account record under its lock, so no lock is held during network calls.
 * Feedback becomes one JSON record that is appended as a line to feedback.jsonl beside the account
 * store and posted to the admin API, with the post's outcome ignored; it is then marked in the
 * record, which is persisted. Dismissing feedback only updates the time.
 */
#include "service/support.h"

#include <unistd.h>

#include <cstdio>

#include "core/clock.h"
#include "core/event_log.h"
#include "core/fd_io.h"
#include "core/private_file.h"
#include "core/unicode.h"
#include "service/service_client.h"
#include "store/dashboard.h"

namespace sayvo::service {
namespace {

// The common start: a signed-in session's token, copied out before any request.
std::expected<std::string, std::string> session_token(AccountStore& account) {
  auto store = account.record().lock();
  if (store.poisoned()) return std::unexpected("store lock poisoned");
  // With no token in the record, every call that needs a session fails with "not signed in".
  if (!store->token) return std::unexpected("not signed in");
  return *store->token;
}

// One append of the complete line, so concurrent submissions never interleave. Failures are ignored.
void append_feedback_line(AccountStore& account, const Json& record) {
  std::optional<std::filesystem::path> store_path = account.path();
  // Without a store path that has a directory part, no line is written.
  if (!store_path || !store_path->has_parent_path()) return;
  std::string line = to_compact(record) + "\n";
  // The store's directory may not exist yet on a first run; the save that follows would create it anyway.
  std::error_code ignored;
  std::filesystem::create_directories(store_path->parent_path(), ignored);
  std::filesystem::path file = store_path->parent_path() / "feedback.jsonl";
  auto fd = open_private_append(file);
  // If the file cannot be opened, the line is skipped and submission still continues.
  if (!fd) return;
  (void)write_all(*fd, line);
  ::close(*fd);
}

void append_escaped(std::string& out, std::string_view text) {
  for (char32_t c : unicode::to_utf32(text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escaped[16];
          std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(c));
          out += escaped;
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
}

}  // namespace

Json feedback_record(std::uint8_t rating, const std::vector<std::string>& tags, const std::string& comment,
                     std::uint64_t at_unix_s) {
  // Json keeps keys sorted, which is exactly the record's order: app, at, comment, rating, tags, version.
  return Json{{"app", "sayvo-desktop"}, {"at", at_unix_s}, {"comment", std::string(unicode::trim(comment))},
              {"rating", rating},       {"tags", tags},    {"version", kAppVersion}};
}

// {"a", "b\"c"} gives ["a", "b\"c"]: quotes are escaped, so a tag cannot break the log line.
std::string format_tags_for_log(const std::vector<std::string>& tags) {
  std::string out = "[";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out += ", ";
    out += '"';
    append_escaped(out, tags[i]);
    out += '"';
  }
  out += "]";
  return out;
}

std::expected<Json, std::string> list_tickets(AccountStore& account, const ServiceTimeouts& timeouts) {
  auto token = session_token(account);
  if (!token) return std::unexpected(token.error());
  return admin_api_get("/api/tickets", *token, timeouts.admin_api);
}

std::expected<Json, std::string> create_ticket(AccountStore& account, const ServiceTimeouts& timeouts,
                                               const std::string& subject, const std::string& message) {
  auto token = session_token(account);
  if (!token) return std::unexpected(token.error());
  std::string_view trimmed_subject = unicode::trim(subject);
  std::string_view trimmed_message = unicode::trim(message);
  // A whitespace-only subject or message counts as empty, and the trimmed texts are what is sent.
  if (trimmed_subject.empty() || trimmed_message.empty()) return std::unexpected("subject and message required");
  Json body = {{"message", std::string(trimmed_message)}, {"subject", std::string(trimmed_subject)}};
  return admin_api_post("/api/tickets", *token, body, timeouts.admin_api);
}

std::expected<void, std::string> submit_feedback(AccountStore& account, const ServiceTimeouts& timeouts,
                                                 std::uint8_t rating, const std::vector<std::string>& tags,
                                                 const std::string& comment) {
  auto token = session_token(account);
  if (!token) return std::unexpected(token.error());

  Json record = feedback_record(rating, tags, comment, unix_seconds_now());
  append_feedback_line(account, record);
  (void)admin_api_post("/api/feedback", *token, record, timeouts.admin_api);
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    // The clock is read again here, so feedback_last_at can be later than the record's "at" by the
    // time the post took.
    store->feedback_last_at = unix_seconds_now();
    store->feedback_submitted = true;
  }
  // The record is persisted only after the lock is released.
  account.persist();
  log_event("feedback rating=" + std::to_string(rating) + " tags=" + format_tags_for_log(tags));
  return {};
}

std::expected<void, std::string> dismiss_feedback(AccountStore& account) {
  {
    auto store = account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    // Only the time changes, and feedback_submitted keeps its value, unlike in submit_feedback.
    store->feedback_last_at = unix_seconds_now();
  }
  account.persist();
  return {};
}

}  // namespace sayvo::service
