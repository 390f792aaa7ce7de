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
                                               const std::optional<std::string>& token, bool* not_answering) {
  std::optional<HistoryEntry> entry = history.find(id);
  if (!entry) return std::unexpected("no such history entry");
  if (!waiting(*entry)) return std::unexpected("this dictation has no recording to send again");
  std::optional<std::filesystem::path> path = history.recording_path(id);
  if (!path) return std::unexpected("no such history entry");
  auto transcript = speech::transcribe_kept_recording(*path, token, not_answering);
  if (!transcript) {
    log_event("history retry failed: " + transcript.error());
    return std::unexpected(transcript.error());
  }
  if (transcript->empty()) {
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

constexpr int kRefusalsBeforeGivingUp = 3;

}  // namespace

bool AutomaticRetries::given_up(const HistoryEntry& entry) const {
  auto found = refusals_.find(entry.id);
  return found != refusals_.end() && found->second >= kRefusalsBeforeGivingUp;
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
    bool not_answering = false;
    if (retry(history, entry.id, token, &not_answering))
      ++recognised;
    else if (!not_answering)
      ++refusals_[entry.id];
    if (not_answering) break;
  }
  return recognised;
}

}  // namespace sayvo::text
