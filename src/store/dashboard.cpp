/*
 * Builds the dashboard JSON from a store record, and decides from the dictation count and the last
 * feedback time whether the feedback sheet is due.
 */
#include "store/dashboard.h"

#include "core/clock.h"
#include "store/account_store.h"

namespace sayvo {

bool feedback_due(const Store& store, std::uint64_t now_unix_s) {
  if (!store.token) return false;
  if (store.feedback_last_at) {
    std::uint64_t last = *store.feedback_last_at;
    // A clock that went back gives 0 rather than wrapping. Last at 1000, now 605800: elapsed
    // 604800, so it is due.
    std::uint64_t elapsed = now_unix_s > last ? now_unix_s - last : 0;
    return elapsed >= kFeedbackInterval_s;
  }
  return store.usage_total >= kFeedbackFirstAfterUses;
}

Json dashboard_value(const Store& store, std::uint64_t now_unix_s) {
  Json user = nullptr;
  if (store.user) user = Json{{"id", store.user->id}, {"email", store.user->email}, {"name", store.user->name}};
  // authed needs both a token and a user; polish defaults to on, and an unset user or UI language
  // becomes null.
  return Json{
      {"authed", store.token.has_value() && store.user.has_value()},
      {"dictionary", store.dictionary},
      {"feedbackDue", feedback_due(store, now_unix_s)},
      {"historyEnabled", store.history_enabled},
      {"historyMaxDays", store.history_limits.max_age.count()},
      {"historyMaxEntries", store.history_limits.max_entries},
      {"onboardingComplete", store.onboarding_complete},
      {"polish", store.polish.value_or(true)},
      {"triggerKey", trigger_key_name(store.trigger_key)},
      {"uiLang", store.ui_lang ? Json(*store.ui_lang) : Json(nullptr)},
      {"usageTotal", store.usage_total},
      {"user", std::move(user)},
      {"version", kAppVersion},
  };
}

Json dashboard_value(const Store& store) { return dashboard_value(store, unix_seconds_now()); }

Json dashboard_snapshot(AccountStore& account) { return dashboard_value(account.snapshot()); }

}  // namespace sayvo
