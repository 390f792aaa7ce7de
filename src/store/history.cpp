/*
 * Keeps the dictation history as one JSON file plus per-entry Ogg recordings named by entry id,
 * all behind one mutex. open loads and validates the file, orders entries newest first, trims them
 * to the limits and removes recordings no entry names. Each later change edits the list in memory
 * and rewrites the whole file through save_locked. The _locked helpers expect the mutex held, and
 * an entry dropped by trimming, update, remove or clear loses its recording.
 */
#include "store/history.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>

#include "core/clock.h"
#include "core/event_log.h"
#include "core/unicode.h"
#include "store/store_writer.h"

namespace sayvo {
namespace {

// A larger file is not read at all; its text stays empty and goes to the parser like any other
// content.
constexpr std::uint64_t kMaxHistoryFileBytes = 16 * 1024 * 1024;

// One table serves both outcome_name and parse_outcome, so the two stay in step.
constexpr std::pair<DictationOutcome, std::string_view> kOutcomeNames[] = {
    {DictationOutcome::confirmed, "confirmed"},
    {DictationOutcome::unconfirmed, "unconfirmed"},
    {DictationOutcome::mismatch, "mismatch"},
    {DictationOutcome::not_typed, "not_typed"},
    {DictationOutcome::recognition_failed, "recognition_failed"},
};

std::filesystem::path file_in(const std::filesystem::path& folder) { return folder / "history.json"; }

// Exactly 16 lower-case hex digits, the form new_id makes; upper case is rejected.
bool valid_id(std::string_view id) {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<HistoryEntry> read_entry(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  HistoryEntry entry;
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    auto member = value.find(key);
    if (member == value.end() || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
  };
  auto number_of = [&](const char* key) -> std::optional<std::uint64_t> {
    auto member = value.find(key);
    if (member == value.end() || !member->is_number_unsigned()) return std::nullopt;
    return member->get<std::uint64_t>();
  };
  auto id = text_of("id");
  auto text = text_of("text");
  auto outcome = text_of("outcome");
  auto at = number_of("at");
  auto duration = number_of("durationMs");
  // A missing or mistyped required member drops only this entry, not the whole file.
  if (!id || !valid_id(*id) || !text || !unicode::is_valid_utf8(*text) || !outcome || !at || !duration)
    return std::nullopt;
  auto parsed = parse_outcome(*outcome);
  if (!parsed) return std::nullopt;
  entry.id = *id;
  entry.text = *text;
  entry.outcome = *parsed;
  entry.at = *at;
  entry.duration_ms = *duration;
  entry.app = text_of("app");
  auto recording = value.find("recording");
  // recording is true only for a JSON true; an absent member or one of any other type means no
  // recording.
  entry.recording = recording != value.end() && recording->is_boolean() && recording->get<bool>();
  return entry;
}

}  // namespace

std::string_view outcome_name(DictationOutcome outcome) {
  for (const auto& [known, name] : kOutcomeNames)
    if (known == outcome) return name;
  return "not_typed";
}

std::optional<DictationOutcome> parse_outcome(std::string_view name) {
  for (const auto& [outcome, known] : kOutcomeNames)
    if (known == name) return outcome;
  return std::nullopt;
}

Json entry_value(const HistoryEntry& entry) {
  return Json{{"id", entry.id},
              {"at", entry.at},
              {"durationMs", entry.duration_ms},
              {"text", entry.text},
              {"app", entry.app ? Json(*entry.app) : Json(nullptr)},
              {"outcome", outcome_name(entry.outcome)},
              {"recording", entry.recording}};
}

std::string History::new_id() {
  std::random_device random;  // the kernel's generator
  std::uniform_int_distribution<unsigned> nibble(0, 15);
  std::string id;
  for (int i = 0; i < 16; ++i) id += "0123456789abcdef"[nibble(random)];
  return id;
}

void History::open(const std::filesystem::path& folder, HistoryLimits limits) {
  std::lock_guard lock(mutex_);
  limits_ = limits;
  std::error_code error;
  // Folder creation and the 0700 permissions are attempted, but their errors are not checked.
  std::filesystem::create_directories(folder / "recordings", error);
  ::chmod(folder.c_str(), 0700);
  ::chmod((folder / "recordings").c_str(), 0700);
  folder_ = folder;
  // Reopening starts from an empty list, so entries from a folder opened earlier never mix in.
  entries_.clear();
  const std::filesystem::path path = file_in(folder);
  bool rejected = false;
  if (std::filesystem::exists(path, error)) {
    std::string text;
    // On failure, file_size returns its error value and sets `error`; both this size check and the
    // error test reject that.
    if (std::filesystem::file_size(path, error) <= kMaxHistoryFileBytes && !error) {
      std::ifstream file(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      text = bytes.str();
    }
    auto document = parse_reply(text);
    if (!document || !document->is_object() || !document->contains("entries") || !(*document)["entries"].is_array()) {
      rejected = true;
    } else {
      for (const Json& value : (*document)["entries"]) {
        if (auto entry = read_entry(value)) entries_.push_back(std::move(*entry));
      }
    }
  }
  // The unreadable file is renamed to history.json.invalid, replacing any earlier one, and the
  // history starts empty.
  if (rejected) {
    std::filesystem::path aside = path;
    aside += ".invalid";
    std::filesystem::rename(path, aside, error);
    log_event("history: the file could not be read; kept as " + aside.filename().string() + ", starting empty");
  }
  // Newest first: trim_locked's cap keeps the front of the list, and add inserts at the front to
  // keep this order.
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  // Entries trimmed here leave memory and lose their recordings, but the file keeps them until the
  // next save.
  trim_locked(unix_seconds_now());
  // A recording no entry names is left from a crash or a removed entry: it holds a voice, and goes.
  for (const auto& file : std::filesystem::directory_iterator(folder / "recordings", error)) {
    // The stem drops the extension, so "<id>.ogg" matches an entry id; any file whose stem matches
    // no entry with a recording is removed, whatever its extension.
    const std::string stem = file.path().stem().string();
    bool named = std::any_of(entries_.begin(), entries_.end(),
                             [&](const HistoryEntry& entry) { return entry.recording && entry.id == stem; });
    if (!named) std::filesystem::remove(file.path(), error);
  }
}

bool within_history_bounds(std::uint64_t max_entries, std::uint64_t max_days) {
  return max_entries >= kHistoryEntriesMin && max_entries <= kHistoryEntriesMax &&
         max_days >= static_cast<std::uint64_t>(kHistoryDaysMin) &&
         max_days <= static_cast<std::uint64_t>(kHistoryDaysMax);
}

std::expected<void, std::string> History::set_limits(HistoryLimits limits) {
  std::lock_guard lock(mutex_);
  // Unchanged limits do nothing; new limits on a closed history are only stored and take effect at
  // open.
  if (limits == limits_) return {};
  limits_ = limits;
  if (!folder_) return {};
  const std::size_t before = entries_.size();
  trim_locked(unix_seconds_now());
  return entries_.size() == before ? std::expected<void, std::string>{} : save_locked();
}

bool History::is_open() {
  std::lock_guard lock(mutex_);
  return folder_.has_value();
}

std::vector<HistoryEntry> History::entries() {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::optional<HistoryEntry> History::find(const std::string& id) {
  std::lock_guard lock(mutex_);
  for (const HistoryEntry& entry : entries_)
    if (entry.id == id) return entry;
  return std::nullopt;
}

std::expected<HistoryEntry, std::string> History::add(HistoryEntry entry) {
  std::lock_guard lock(mutex_);
  if (!folder_) return std::unexpected("history is not open");
  // An invalid or empty id is replaced with a fresh one, and a zero time with now; the returned
  // entry carries both.
  if (!valid_id(entry.id)) entry.id = new_id();
  if (entry.at == 0) entry.at = unix_seconds_now();
  entries_.insert(entries_.begin(), entry);
  trim_locked(unix_seconds_now());
  // A failed save still leaves the entry in memory, so entries() shows it even though the call
  // reports an error.
  if (auto saved = save_locked(); !saved) return std::unexpected(saved.error());
  return entry;
}

std::expected<void, std::string> History::update(const HistoryEntry& entry) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == entry.id; });
  if (found == entries_.end()) return std::unexpected("no such history entry");
  // Turning recording off deletes the file; turning it on neither deletes nor creates anything.
  // The entry keeps its place in the list.
  if (found->recording && !entry.recording) drop_recording_locked(*found);
  *found = entry;
  return save_locked();
}

std::expected<void, std::string> History::remove(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.id == id; });
  if (found == entries_.end()) return std::unexpected("no such history entry");
  drop_recording_locked(*found);
  entries_.erase(found);
  return save_locked();
}

std::expected<void, std::string> History::clear() {
  std::lock_guard lock(mutex_);
  for (const HistoryEntry& entry : entries_) drop_recording_locked(entry);
  entries_.clear();
  return save_locked();
}

std::optional<std::filesystem::path> History::recording_path(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Only a valid id gets a path, so no separator or dot segment reaches the file name; whether the
  // file exists is not checked.
  if (!folder_ || !valid_id(id)) return std::nullopt;
  return *folder_ / "recordings" / (id + ".ogg");
}

std::expected<void, std::string> History::save_locked() {
  if (!folder_) return std::unexpected("history is not open");
  Json list = Json::array();
  // The file holds entries as the page sees them.
  for (const HistoryEntry& entry : entries_) list.push_back(entry_value(entry));
  // A failed write is logged here and also returned to the caller.
  auto written = write_file_atomically(file_in(*folder_), to_compact(Json{{"entries", std::move(list)}}));
  if (!written) log_event("history not saved: " + written.error());
  return written;
}

void History::trim_locked(std::uint64_t now) {
  // max_age is converted to whole seconds so it can be compared with the Unix times stored in
  // entries.
  const std::uint64_t max_age_s = static_cast<std::uint64_t>(std::chrono::seconds(limits_.max_age).count());
  std::vector<HistoryEntry> kept;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const HistoryEntry& entry = entries_[i];
    // An entry dated at or after now is never too old. With max_entries 2 and three recent
    // entries, the third is dropped and its recording deleted.
    const bool too_old = now > entry.at && now - entry.at > max_age_s;
    if (kept.size() < limits_.max_entries && !too_old)
      kept.push_back(entry);
    else
      drop_recording_locked(entry);
  }
  entries_ = std::move(kept);
}

void History::drop_recording_locked(const HistoryEntry& entry) {
  if (!folder_ || !entry.recording) return;
  std::error_code error;
  std::filesystem::remove(*folder_ / "recordings" / (entry.id + ".ogg"), error);
}

}  // namespace sayvo
