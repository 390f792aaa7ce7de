#pragma once
// The dashboard object: the main window's one summary of the store. Built fresh each time, never stored,
// never carrying the token.

#include <cstdint>

#include "core/identity.h"
#include "core/json.h"
#include "store/store.h"

namespace sayvo {

constexpr std::uint64_t kFeedbackInterval_s = 604800;  // 7 days
constexpr std::uint64_t kFeedbackFirstAfterUses = 5;

// Signed in, and either 7 days since the sheet was last sent or dismissed, or (never) 5 dictations made.
bool feedback_due(const Store& store, std::uint64_t now_unix_s);

// Pure apart from the clock; callers that just changed the store call it under the store lock.
Json dashboard_value(const Store& store);
Json dashboard_value(const Store& store, std::uint64_t now_unix_s);

class AccountStore;

// Copies the record under the lock and builds from the copy; a poisoned lock gives the default record.
Json dashboard_snapshot(AccountStore& account);

}  // namespace sayvo
