#pragma once
// Dictations whose recognition failed, sent again from their kept recordings. A transcript only ever lands in the
// history (never typed: the user has moved on), and its recording is deleted then. Blocking; any thread.

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>

#include "store/history.h"

namespace sayvo::text {

// The entry with its transcript, or the recognition error (the entry and its recording stay as they were).
std::expected<HistoryEntry, std::string> retry_dictation(History& history, const std::string& id,
                                                         const std::optional<std::string>& token);

// The retries the app makes by itself, once the service answers its probe: every entry still waiting, oldest
// first; a round ends when the service cannot be reached, is in trouble (5xx, 401, 429, a cut connection) or lets
// the time-out pass. An entry that failed three times in a way that would repeat (refused, no speech, past the
// time-out) is left to the user's own Retry for the rest of this run, instead of costing a request every round
// and holding up the entries after it.
class AutomaticRetries {
 public:
  // Something is left to try.
  bool pending(History& history) const;
  // How many got their transcript.
  std::size_t run(History& history, const std::optional<std::string>& token);

 private:
  bool given_up(const HistoryEntry& entry) const;

  std::map<std::string, int> lasting_failures_;  // by entry id
};

}  // namespace sayvo::text
