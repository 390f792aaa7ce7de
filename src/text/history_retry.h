#pragma once
// Dictations whose recognition failed, sent again from their kept recordings. A transcript only ever lands in the
// history (never typed: the user has moved on), and its recording is deleted then. Blocking; any thread.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "store/history.h"

namespace sayvo::text {

// The entry with its transcript, or the recognition error (the entry and its recording stay as they were).
std::expected<HistoryEntry, std::string> retry_dictation(History& history, const std::string& id,
                                                         const std::optional<std::string>& token);

// Retries every entry still waiting for a transcript, oldest first; stops when the service cannot be reached or
// lets the time-out pass. How many got their transcript.
std::size_t retry_waiting_dictations(History& history, const std::optional<std::string>& token);

// Entries whose recording waits for a transcript.
bool dictations_waiting(History& history);

}  // namespace sayvo::text
