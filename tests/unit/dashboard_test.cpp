// The dashboard object: members, the feedback clock rules, and the poisoned-lock fallback.

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/fake/fake_services.h"
#include "store/account_store.h"
#include "store/dashboard.h"

namespace sayvo {
namespace {

// A fixed clock in seconds, and one day in seconds, for building stored times relative to it.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr std::uint64_t kDay = 86400;

TEST(Dashboard, FeedbackDueFollowsTheClockRules) {
  struct Case {
    const char* name;
    bool token;
    std::uint64_t usage;
    std::optional<std::uint64_t> last_at;
    bool due;
  };
  // Feedback needs a token. With no stored time it is due from 5 uses. Once a time is stored, only
  // the 7-day gap counts: 50 uses is not enough at 6 days 23 hours, while 0 uses is due at 7 days.
  // A stored time later than now is never due.
  const Case cases[] = {
      {"signed out, many uses", false, 50, std::nullopt, false},
      {"4 uses, no history", true, 4, std::nullopt, false},
      {"5 uses, no history", true, 5, std::nullopt, true},
      {"dismissed 6 days 23 hours ago", true, 50, kNow - 6 * kDay - 23 * 3600, false},
      {"dismissed 7 days ago", true, 0, kNow - 7 * kDay, true},
      {"stored time in the future", true, 50, kNow + 100, false},
  };
  for (const Case& c : cases) {
    Store store;
    if (c.token) store.token = "t";
    store.usage_total = c.usage;
    store.feedback_last_at = c.last_at;
    EXPECT_EQ(feedback_due(store, kNow), c.due) << c.name;
  }
}

TEST(Dashboard, SummarisesTheStoreWithoutTheToken) {
  Store store;
  store.token = "secret";
  store.user = UserRec{"u1", "a@b.c", "Ana"};
  store.usage_total = 3;
  store.dictionary = {"Sayvo"};
  store.ui_lang = "ru";
  // The token never appears, keys are sorted, and unset settings show their defaults (history on,
  // 30 days, 500 entries, trigger "alt").
  EXPECT_EQ(
      to_compact(dashboard_value(store, kNow)),
      R"({"authed":true,"dictionary":["Sayvo"],"feedbackDue":false,"historyEnabled":true,)"
      R"("historyMaxDays":30,"historyMaxEntries":500,)"
      R"("onboardingComplete":false,)"
      R"("polish":true,"triggerKey":"alt","uiLang":"ru","usageTotal":3,"user":{"email":"a@b.c","id":"u1","name":"Ana"},)"
      R"("version":"0.1.0"})");

  Store token_only;
  token_only.token = "t";
  token_only.polish = false;
  // A token without a user record gives authed false and a null user. An unset ui_lang is null.
  Json value = dashboard_value(token_only, kNow);
  EXPECT_EQ(value["authed"], false);
  EXPECT_EQ(value["user"], nullptr);
  EXPECT_EQ(value["polish"], false);
  EXPECT_EQ(value["uiLang"], nullptr);
}

TEST(Dashboard, PoisonedStoreLockGivesASignedOutSnapshot) {
  platform::FakeServices fakes;
  AccountStore account(fakes.services().credentials);
  {
    auto store = account.record().lock();
    store->token = "t";
    store->user = UserRec{"1", "e", "n"};
  }
  EXPECT_EQ(dashboard_snapshot(account)["authed"], true);
  try {
    auto store = account.record().lock();
    throw std::runtime_error("writer failed");
  } catch (const std::runtime_error&) {
  }
  // With the record lock poisoned, the snapshot ignores the stored token and user and falls back
  // to default signed-out values.
  Json snapshot = dashboard_snapshot(account);
  EXPECT_EQ(snapshot["authed"], false);
  EXPECT_EQ(snapshot["polish"], true);
  EXPECT_EQ(snapshot["usageTotal"], 0);
}

}  // namespace
}  // namespace sayvo
