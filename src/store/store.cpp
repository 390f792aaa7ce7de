/*
 * Reads store.json into a Store and writes a Store back out as text. read_text fetches the bytes
 * under a size limit and sorts the outcome into a StoreFile case. parse_store then checks the
 * UTF-8, rejects repeated keys and hands each top-level member to read_member. The older members
 * reject the whole record when their value has the wrong type, while the desktop members fall back
 * to their defaults. load_store lets a token from the credential store override whatever the file
 * held. serialize_store produces a fixed layout that parse_store reads back.
 */
#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <set>

#include "core/fd_io.h"
#include "core/json.h"
#include "core/unicode.h"
#include "store/dictionary.h"

namespace sayvo {
namespace {

// The file's bytes, or what kept us from them. Opened without blocking so that a FIFO in its place cannot hang
// the start; read up to one byte past the limit so that a file growing while it is read is still caught.
struct FileText {
  // Starts as read, and only the failure branches overwrite it, so a loop that ends on a zero-byte
  // read reports the text as read.
  StoreFile found = StoreFile::read;
  std::string text;
  std::string reason;
};

std::string too_large() { return "larger than " + std::to_string(kStoreFileMaxBytes) + " bytes"; }

FileText read_text(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file is told apart here; every other open error, such as EACCES, counts as
    // unreadable, and a file in that state is never replaced.
    if (errno == ENOENT) return {StoreFile::missing, {}, {}};
    return {StoreFile::unreadable, {}, std::strerror(errno)};
  }
  FileText result;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    result = {StoreFile::unreadable, {}, std::strerror(errno)};
  } else if (!S_ISREG(info.st_mode)) {
    // A directory reports the EISDIR message, while a FIFO, socket or device gets "not a regular
    // file".
    result = {StoreFile::unreadable, {}, S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file"};
  } else if (static_cast<std::uint64_t>(info.st_size) > kStoreFileMaxBytes) {
    result = {StoreFile::invalid, {}, too_large()};
  } else {
    std::array<char, 64 * 1024> buffer{};
    for (;;) {
      auto count = read_some(fd, buffer);
      if (!count) {
        // Reassigning result throws away any text read so far, so a partial file is never parsed.
        result = {StoreFile::unreadable, {}, count.error()};
        break;
      }
      if (*count == 0) break;
      result.text.append(buffer.data(), *count);
      // The size is checked after each 64 KiB append, so a file that grew after fstat stops being
      // read at the first chunk that takes it past kStoreFileMaxBytes.
      if (result.text.size() > kStoreFileMaxBytes) {
        result = {StoreFile::invalid, {}, too_large()};
        break;
      }
    }
  }
  ::close(fd);
  return result;
}

// Parses with every object's keys checked for repeats (the JSON library alone lets the last one win).
std::optional<Json> parse_without_duplicate_keys(std::string_view text) {
  // Holds one key set per object that is still open, so keys are compared only with those of the
  // same object. For example, {"a":{"a":1}} passes and {"a":1,"a":2} fails.
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  // The callback always returns true, so nothing is dropped during the parse; a repeat only raises
  // the flag, and the parse is refused afterwards.
  auto check = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::key:
        if (!open_objects.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      case Json::parse_event_t::object_end: open_objects.pop_back(); break;
      default: break;
    }
    return true;
  };
  // With exceptions off, a syntax error yields a discarded value instead of throwing.
  Json value = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

bool read_optional_string(const Json& value, std::optional<std::string>& out) {
  if (value.is_null()) return out.reset(), true;
  if (!value.is_string()) return false;
  out = value.get<std::string>();
  return true;
}

bool read_u64(const Json& value, std::uint64_t& out) {
  // A negative number or any float, even 3.0, is refused.
  if (value.is_number_unsigned()) return out = value.get<std::uint64_t>(), true;
  // "-0" and other non-negative integers the parser kept signed
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return out = static_cast<std::uint64_t>(value.get<std::int64_t>()), true;
  return false;
}

bool read_user(const Json& value, std::optional<UserRec>& out) {
  if (value.is_null()) return out.reset(), true;
  if (!value.is_object()) return false;
  UserRec user;
  // Keys other than id, email and name are skipped, and a missing one leaves an empty string. A
  // non-string value under any of the three rejects the whole record.
  for (const auto& [key, member] : value.items()) {
    std::string* field = key == "id" ? &user.id : key == "email" ? &user.email : key == "name" ? &user.name : nullptr;
    if (field == nullptr) continue;
    if (!member.is_string()) return false;
    *field = member.get<std::string>();
  }
  out = std::move(user);
  return true;
}

// Returns false only to reject the whole record. Every branch returns true once its value has been
// taken or defaulted.
bool read_member(const std::string& key, const Json& value, Store& store) {
  if (key == "token") return read_optional_string(value, store.token);
  if (key == "user") return read_user(value, store.user);
  if (key == "polish") {
    if (value.is_null()) return store.polish.reset(), true;
    if (!value.is_boolean()) return false;
    return store.polish = value.get<bool>(), true;
  }
  if (key == "ui_lang") return read_optional_string(value, store.ui_lang);
  if (key == "usage_total") return read_u64(value, store.usage_total);
  if (key == "dictionary") {
    if (!value.is_array()) return false;
    store.dictionary.clear();
    for (const Json& entry : value) {
      if (!entry.is_string()) return false;
      store.dictionary.push_back(entry.get<std::string>());
    }
    return true;
  }
  // A non-boolean value short-circuits to false; a boolean is stored and the comma expression
  // yields true.
  if (key == "onboarding_complete") return value.is_boolean() && (store.onboarding_complete = value.get<bool>(), true);
  if (key == "feedback_last_at") {
    if (value.is_null()) return store.feedback_last_at.reset(), true;
    std::uint64_t seconds = 0;
    if (!read_u64(value, seconds)) return false;
    return store.feedback_last_at = seconds, true;
  }
  if (key == "feedback_submitted") return value.is_boolean() && (store.feedback_submitted = value.get<bool>(), true);
  // The desktop members never reject a record: a value this release cannot read is the default.
  if (key == "trigger_key") {
    std::optional<TriggerKey> trigger = value.is_string() ? parse_trigger_key(value.get<std::string>()) : std::nullopt;
    store.trigger_key = trigger.value_or(kDefaultTriggerKey);
    return true;
  }
  if (key == "tray_notice_shown") {
    store.tray_notice_shown = value.is_boolean() && value.get<bool>();
    return true;
  }
  if (key == "keyring_notice_shown") {
    store.keyring_notice_shown = value.is_boolean() && value.get<bool>();
    return true;
  }
  if (key == "history_enabled") {
    // Anything that is not a boolean counts as enabled, so "no" or 0 leaves the history on.
    store.history_enabled = !value.is_boolean() || value.get<bool>();
    return true;
  }
  if (key == "history_max_entries" || key == "history_max_days") {
    std::uint64_t number = 0;
    const bool entries = key == "history_max_entries";
    const HistoryLimits limits = store.history_limits;
    // A new value is checked paired with the other limit as it stands at that point, either the
    // default or one already read. A value that is not an unsigned integer, or that fails the
    // check, leaves the limit unchanged and still returns true.
    if (!read_u64(value, number) ||
        !within_history_bounds(entries ? number : limits.max_entries,
                               entries ? static_cast<std::uint64_t>(limits.max_age.count()) : number))
      return true;
    if (entries)
      store.history_limits.max_entries = number;
    else
      store.history_limits.max_age = std::chrono::days(static_cast<int>(number));
    return true;
  }
  return true;  // unknown keys are skipped whatever their value
}

}  // namespace

std::optional<Store> parse_store(std::string_view text) {
  // Invalid UTF-8 is refused before the JSON parser sees it, so such a file counts as invalid.
  if (!unicode::is_valid_utf8(text)) return std::nullopt;
  std::optional<Json> document = parse_without_duplicate_keys(text);
  // A top-level array or scalar is not a record.
  if (!document || !document->is_object()) return std::nullopt;
  Store store;
  for (const auto& [key, value] : document->items())
    if (!read_member(key, value, store)) return std::nullopt;
  return store;
}

LoadedStore read_store_file(const std::filesystem::path& path) {
  FileText file = read_text(path);
  // For a missing file the reason stays empty; for an unreadable or oversized one it is what
  // read_text recorded.
  LoadedStore loaded{.file = file.found, .reason = std::move(file.reason)};
  if (file.found != StoreFile::read) return loaded;
  std::optional<Store> parsed = parse_store(file.text);
  if (!parsed) {
    // Text that was read but rejected is marked invalid, so a later save moves the file aside
    // instead of overwriting it.
    loaded.file = StoreFile::invalid;
    loaded.reason = "not a valid record";
    return loaded;
  }
  loaded.store = std::move(*parsed);
  loaded.store.dictionary = clean_dictionary(loaded.store.dictionary);
  return loaded;
}

SavedToken adopt_saved_token(Store& store, platform::CredentialStore& credentials) {
  SavedToken saved = credentials.read_token();
  // With no item, or with an error, the token read from the file, if any, stays in the record.
  if (!saved || !*saved) return saved;
  if (!unicode::is_valid_utf8(**saved)) return std::unexpected(platform::CredentialError{"the item is not UTF-8"});
  store.token = **saved;
  return saved;
}

LoadedStore load_store(const std::filesystem::path& path, platform::CredentialStore& credentials) {
  LoadedStore loaded = read_store_file(path);
  adopt_saved_token(loaded.store, credentials);
  return loaded;
}

std::string serialize_store(const Store& store) {
  // OrderedJson keeps insertion order, which is what fixes the member order in the output. The
  // token is simply never inserted.
  OrderedJson document = OrderedJson::object();
  if (store.user) {
    OrderedJson user = OrderedJson::object();
    user["id"] = store.user->id;
    user["email"] = store.user->email;
    user["name"] = store.user->name;
    document["user"] = std::move(user);
  } else {
    // An absent user is written as an explicit null, which read_user accepts.
    document["user"] = nullptr;
  }
  document["polish"] = store.polish ? OrderedJson(*store.polish) : OrderedJson(nullptr);
  document["ui_lang"] = store.ui_lang ? OrderedJson(*store.ui_lang) : OrderedJson(nullptr);
  document["usage_total"] = store.usage_total;
  document["dictionary"] = store.dictionary;
  document["onboarding_complete"] = store.onboarding_complete;
  document["feedback_last_at"] = store.feedback_last_at ? OrderedJson(*store.feedback_last_at) : OrderedJson(nullptr);
  document["feedback_submitted"] = store.feedback_submitted;
  if (store.trigger_key != kDefaultTriggerKey) document["trigger_key"] = trigger_key_name(store.trigger_key);
  if (store.tray_notice_shown) document["tray_notice_shown"] = true;
  if (store.keyring_notice_shown) document["keyring_notice_shown"] = true;
  if (!store.history_enabled) document["history_enabled"] = false;
  const HistoryLimits defaults;
  if (store.history_limits.max_entries != defaults.max_entries)
    document["history_max_entries"] = store.history_limits.max_entries;
  if (store.history_limits.max_age != defaults.max_age)
    document["history_max_days"] = store.history_limits.max_age.count();
  // Indented by two spaces, with non-ASCII text kept as UTF-8 instead of escaped. Invalid UTF-8 in
  // a string is replaced rather than thrown on, so serialising never fails on bad text.
  return document.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace sayvo
