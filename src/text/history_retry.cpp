#include "text/history_retry.h"

#include <algorithm>

#include "core/event_log.h"
#include "speech/kept_recording.h"

namespace sayvo::text {
namespace {

bool waiting(const HistoryEntry& entry) {
  return entry.recording && entry.outcome == DictationOutcome::recognition_failed;
}

std::expected<HistoryEntry, std::string> retry(History& history, const std::string& id,
                                               const std::optional<std::string>& token,
                                               speech::RecognitionFailure* failure) {
  std::optional<HistoryEntry> entry = history.find(id);
  if (!entry) return std::unexpected("no such history entry");
  if (!waiting(*entry)) return std::unexpected("this dictation has no recording to send again");
  std::optional<std::filesystem::path> path = history.recording_path(id);
  if (!path) return std::unexpected("no such history entry");
  auto transcript = speech::transcribe_kept_recording(*path, token, failure);
  if (!transcript) {
    log_event("history retry failed: " + transcript.error());
    return std::unexpected(transcript.error());
  }
  if (transcript->empty()) {
    if (failure != nullptr) *failure = speech::RecognitionFailure::refused;  // the same next time
    log_event("history retry: the recording holds no speech");
    return std::unexpected("empty_transcript");
  }
  entry->text = *transcript;
  entry->outcome = DictationOutcome::not_typed;
  entry->recording = false;  // a transcript exists: the voice goes
  if (auto updated = history.update(*entry); !updated) return std::unexpected(updated.error());
  log_event("history retry recognised a kept dictation");
  return *entry;
}

}  // namespace

std::expected<HistoryEntry, std::string> retry_dictation(History& history, const std::string& id,
                                                         const std::optional<std::string>& token) {
  return retry(history, id, token, nullptr);
}

namespace {

constexpr int kLastingFailuresBeforeGivingUp = 3;

}  // namespace

bool AutomaticRetries::given_up(const HistoryEntry& entry) const {
  auto found = lasting_failures_.find(entry.id);
  return found != lasting_failures_.end() && found->second >= kLastingFailuresBeforeGivingUp;
}

bool AutomaticRetries::pending(History& history) const {
  std::vector<HistoryEntry> entries = history.entries();
  return std::any_of(entries.begin(), entries.end(),
                     [this](const HistoryEntry& entry) { return waiting(entry) && !given_up(entry); });
}

std::size_t AutomaticRetries::run(History& history, const std::optional<std::string>& token) {
  std::vector<HistoryEntry> entries = history.entries();
  std::reverse(entries.begin(), entries.end());
  std::size_t recognised = 0;
  for (const HistoryEntry& entry : entries) {
    if (!waiting(entry) || given_up(entry)) continue;
    // A failure that says nothing of its kind (the kept file gone) counts as one that would repeat.
    speech::RecognitionFailure failure = speech::RecognitionFailure::refused;
    if (retry(history, entry.id, token, &failure)) {
      ++recognised;
      continue;
    }
    // Only what would go the same way next time counts against the entry: a recording too long for the time-out
    // or one the service cannot take. A service that is away or in trouble ends the round for every entry.
    if (failure == speech::RecognitionFailure::refused || failure == speech::RecognitionFailure::timed_out)
      ++lasting_failures_[entry.id];
    if (failure != speech::RecognitionFailure::refused) break;
  }
  return recognised;
}

}  // namespace sayvo::text
