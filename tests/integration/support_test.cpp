// Tickets and feedback through the dispatcher against a loopback admin API.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/clock.h"
#include "service/support.h"
#include "support/command_fixture.h"

namespace sayvo::service {
namespace {

// Fixture adding readers for the feedback log kept in the test directory's config folder.
class Support : public testing::CommandFixture {
 protected:
  std::string feedback_file() const { return testing::read_text(dir / "config/feedback.jsonl"); }
  // The mask 07777 keeps the special bits too, so a file with setuid, setgid or sticky set would
  // not compare equal to 0600.
  mode_t feedback_file_mode() const {
    struct stat info {};
    EXPECT_EQ(::stat((dir / "config/feedback.jsonl").c_str(), &info), 0);
    return info.st_mode & 07777;
  }
};

// Without sign-in, each session command fails before any request reaches the service, even with a
// blank subject that validation would refuse.
TEST_F(Support, EverySessionCommandNeedsASignedInUser) {
  EXPECT_EQ(call("list_tickets").error(), "not signed in");
  EXPECT_EQ(call("create_ticket", {{"subject", " "}, {"message", "m"}}).error(), "not signed in");
  EXPECT_EQ(call("submit_feedback", {{"rating", 5}, {"tags", Json::array()}, {"comment", ""}}).error(),
            "not signed in");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Support, TicketsPassTheServiceAnswerThrough) {
  sign_in("tok-t");
  server.reply_with({200, R"({"tickets":[{"id":1,"subject":"<img src=x onerror=alert(1)>","status":"open"}]})"});
  auto tickets = call("list_tickets");
  ASSERT_TRUE(tickets);
  // Markup in a subject comes back exactly as the service sent it.
  EXPECT_EQ((*tickets)["tickets"][0]["subject"], "<img src=x onerror=alert(1)>");
  auto request = server.requests().back();
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.target, "/admin-api/api/tickets");
  EXPECT_EQ(request.header("authorization"), "Bearer tok-t");

  server.reply_with({200, R"({"id":2})"});
  // Subject and message are trimmed before sending, and the body lists its keys alphabetically,
  // message before subject.
  EXPECT_EQ(call("create_ticket", {{"subject", "  Mic \n"}, {"message", "\tnot working "}}), Json({{"id", 2}}));
  EXPECT_EQ(server.requests().back().body, R"({"message":"not working","subject":"Mic"})");

  std::size_t sent = server.requests().size();
  EXPECT_EQ(call("create_ticket", {{"subject", "   "}, {"message", "m"}}).error(), "subject and message required");
  // U+3000, an ideographic space, counts as blank too, and neither refused ticket produces a
  // request.
  EXPECT_EQ(call("create_ticket", {{"subject", "s"}, {"message", "\u3000"}}).error(), "subject and message required");
  EXPECT_EQ(server.requests().size(), sent);

  server.reply_with({502, "bad gateway", "text/plain"});
  EXPECT_TRUE(call("list_tickets").error().starts_with("admin API request failed: "));
}

TEST_F(Support, FeedbackCountsAsSentEvenWhenTheServiceIsDown) {
  sign_in();
  {
    // The lock is released at the closing brace, before any command runs.
    auto store = state.account.record().lock();
    store->usage_total = 9;
  }
  server.reply_with({.hang = true});
  std::uint64_t before = unix_seconds_now();
  // The service hangs, yet the command returns null: the record is written to the local file and
  // the feedback counts as submitted.
  auto result = call("submit_feedback", {{"rating", 4}, {"tags", {"Speed", "say \"hi\""}}, {"comment", "\n great \n"}});
  EXPECT_EQ(result, Json(nullptr));

  std::string lines = feedback_file();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(feedback_file_mode(), 0600u);  // what the user wrote is theirs alone
  EXPECT_EQ(lines.back(), '\n');
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
  // OrderedJson keeps the file's key order, so the check below sees the order as written, which is
  // alphabetical.
  OrderedJson record = OrderedJson::parse(lines);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"app", "at", "comment", "rating", "tags", "version"}));
  EXPECT_EQ(record["app"], "sayvo-desktop");
  EXPECT_EQ(record["comment"], "great");
  EXPECT_EQ(record["rating"], 4);
  EXPECT_EQ(record["version"], "0.1.0");
  EXPECT_GE(record["at"].get<std::uint64_t>(), before);
  EXPECT_EQ(server.requests().back().target, "/admin-api/api/feedback");
  // The request body and the file line hold the same record.
  EXPECT_EQ(Json::parse(server.requests().back().body), Json::parse(lines));

  Store after = stored();
  EXPECT_TRUE(after.feedback_submitted);
  EXPECT_GE(after.feedback_last_at.value_or(0), before);
  EXPECT_EQ(call("app_state").value()["feedbackDue"], false);
  // Tags appear in the log quoted, with inner quotes backslash-escaped.
  EXPECT_NE(log().find("] feedback rating=4 tags=[\"Speed\", \"say \\\"hi\\\"\"]\n"), std::string::npos) << log();
}

TEST_F(Support, AFeedbackFileLeftReadableByOthersIsNarrowedAndKept) {
  sign_in();
  std::filesystem::create_directories(dir / "config");
  testing::write_text(dir / "config/feedback.jsonl", "{\"earlier\":1}\n");
  // An existing 0644 file is narrowed to 0600, and the new record is appended after its earlier
  // line.
  std::filesystem::permissions(dir / "config/feedback.jsonl", std::filesystem::perms(0644));
  server.reply_with({200, "{}"});
  ASSERT_TRUE(call("submit_feedback", {{"rating", 5}, {"tags", Json::array()}, {"comment", ""}}));
  EXPECT_EQ(feedback_file_mode(), 0600u);
  EXPECT_TRUE(feedback_file().starts_with("{\"earlier\":1}\n{")) << feedback_file();
}

TEST_F(Support, DismissWorksSignedOutAndTouchesOnlyTheTime) {
  // feedback_dismiss needs no sign-in and sends nothing. Clearing feedback_last_at in the stored
  // copy must give back exactly the earlier state.
  auto before = stored();
  EXPECT_EQ(call("feedback_dismiss"), Json(nullptr));
  Store after = stored();
  EXPECT_TRUE(after.feedback_last_at.has_value());
  after.feedback_last_at.reset();
  EXPECT_EQ(after, before);
  EXPECT_NE(saved_file().find("\"feedback_last_at\": "), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
}

TEST(FeedbackLog, TagsAreQuotedAndEscaped) {
  // Tags are joined with ", " inside brackets. Backslash and newline are escaped, and non-ASCII
  // text passes through unchanged.
  EXPECT_EQ(format_tags_for_log({}), "[]");
  EXPECT_EQ(format_tags_for_log({"Speed", "Accuracy"}), R"(["Speed", "Accuracy"])");
  EXPECT_EQ(format_tags_for_log({"a\\b", "line\nbreak", "Скорость"}), R"(["a\\b", "line\nbreak", "Скорость"])");
}

}  // namespace
}  // namespace sayvo::service
