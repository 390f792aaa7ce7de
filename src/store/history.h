#pragma once
// The dictation history: every dictation with its text and what became of it, kept on this computer only, so
// that a dictation whose typing went nowhere or whose recognition failed is not lost. history.json (0600) in the
// user's data folder, a bounded number of entries and days; beside it, recordings/ holds the recordings of
// dictations not yet recognised ("{id}.ogg", 0600) until a transcript exists.
//
// Any thread: one lock guards the entries and each change is written before it returns. The text is kept here
// and nowhere else (never in the event log).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace sayvo {

enum class DictationOutcome {
  confirmed,           // typed, and read back from the field
  unconfirmed,         // typed, but the field could not be read back
  mismatch,            // typed, and the field reads something else
  not_typed,           // recognised, but nothing was typed (focus moved, typing refused)
  recognition_failed,  // no transcript: the recording is kept for a retry
};

std::string_view outcome_name(DictationOutcome outcome);
std::optional<DictationOutcome> parse_outcome(std::string_view name);

struct HistoryEntry {
  std::string id;        // 16 hex digits; also the kept recording's name
  std::uint64_t at = 0;  // unix seconds
  std::uint64_t duration_ms = 0;
  std::string text;
  std::optional<std::string> app;  // where it was typed, when known
  DictationOutcome outcome = DictationOutcome::not_typed;
  bool recording = false;  // a recording waits in recordings/
  bool operator==(const HistoryEntry&) const = default;
};

// The page's view of an entry.
Json entry_value(const HistoryEntry& entry);

// Both limits are the user's settings; outside these bounds a value is refused (a command) or read as the default
// (a stored record).
struct HistoryLimits {
  std::size_t max_entries = 500;
  std::chrono::days max_age{30};
  bool operator==(const HistoryLimits&) const = default;
};
inline constexpr std::size_t kHistoryEntriesMin = 10;
inline constexpr std::size_t kHistoryEntriesMax = 10000;
inline constexpr int kHistoryDaysMin = 1;
inline constexpr int kHistoryDaysMax = 3650;
bool within_history_bounds(std::uint64_t max_entries, std::uint64_t max_days);

class History {
 public:
  // Reads history.json from `folder` (created 0700 when missing). An unreadable or invalid file is moved aside as
  // "history.json.invalid" and the history starts empty; recordings no entry names are removed.
  void open(const std::filesystem::path& folder, HistoryLimits limits = {});
  bool is_open();
  // Applies new limits at once: entries beyond them go, with their recordings.
  std::expected<void, std::string> set_limits(HistoryLimits limits);

  // Newest first.
  std::vector<HistoryEntry> entries();
  std::optional<HistoryEntry> find(const std::string& id);

  // Adds an entry with a new id and the current time unless set; trims to the limits. The entry as stored.
  std::expected<HistoryEntry, std::string> add(HistoryEntry entry);
  // Replaces the entry with the same id.
  std::expected<void, std::string> update(const HistoryEntry& entry);
  std::expected<void, std::string> remove(const std::string& id);
  std::expected<void, std::string> clear();

  // Where the recording of entry `id` is (or goes).
  std::optional<std::filesystem::path> recording_path(const std::string& id);

  static std::string new_id();

 private:
  std::expected<void, std::string> save_locked();
  void trim_locked(std::uint64_t now);
  void drop_recording_locked(const HistoryEntry& entry);

  std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  HistoryLimits limits_;
  std::vector<HistoryEntry> entries_;  // newest first
};

}  // namespace sayvo
