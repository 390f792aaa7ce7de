#pragma once
// The persisted user record and its file, store.json in the per-user configuration directory. The session
// token is part of the in-memory record but is saved in the credential store, never in the file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/trigger_key.h"
#include "platform/credential_store.h"
#include "store/history.h"

namespace sayvo {

struct UserRec {
  std::string id;
  std::string email;
  std::string name;
  bool operator==(const UserRec&) const = default;
};

struct Store {
  std::optional<std::string> token;
  std::optional<UserRec> user;
  std::optional<bool> polish;  // unset counts as on
  std::optional<std::string> ui_lang;
  std::uint64_t usage_total = 0;
  std::vector<std::string> dictionary;
  bool onboarding_complete = false;
  std::optional<std::uint64_t> feedback_last_at;
  bool feedback_submitted = false;
  // Members added for the desktop, written after the others and only when they differ from the default, so a
  // record that never changed them keeps its bytes.
  TriggerKey trigger_key = kDefaultTriggerKey;
  bool tray_notice_shown = false;     // told once that this desktop shows no tray icon
  bool keyring_notice_shown = false;  // told once that this desktop cannot keep the session
  bool history_enabled = true;        // dictations are kept in the history
  HistoryLimits history_limits;       // how many entries and days it keeps
  bool operator==(const Store&) const = default;
};

// What loading found at the store's path. Each case is kept apart because each asks for a different care of the
// file: only a file we read and rejected may be replaced.
enum class StoreFile {
  missing,     // nothing there: the defaults, and the first save creates it
  read,        // read and accepted
  unreadable,  // there but not readable now (EACCES, EIO, EMFILE, a directory, a FIFO): the defaults in memory,
               // and this process never replaces the file
  invalid,     // read and rejected (invalid UTF-8 or JSON, a wrong type, a key twice, over the size limit): moved
               // aside under a name of its own before the first save replaces it
};

struct LoadedStore {
  Store store;
  StoreFile file = StoreFile::missing;
  std::string reason;  // why the file was unreadable or invalid, for the log (never its content)
};

// A record is a few kilobytes; a file this large is not one, and is not read whole.
inline constexpr std::uint64_t kStoreFileMaxBytes = 4 * 1024 * 1024;

// The file alone; never fails. The dictionary is cleaned again as dict_set cleans it, since the file may have
// been edited by hand or written by an older release.
LoadedStore read_store_file(const std::filesystem::path& path);

// What the credential store holds as far as this process knows: the token, nullopt when it answered that there is
// no item, or why it could not be read (then the item may well exist).
using SavedToken = std::expected<std::optional<std::string>, platform::CredentialError>;

// A token in the credential store wins over a "token" member left in the file by an earlier release; a failing
// credential store leaves the record as it is. Returns the answer; an item that is not valid UTF-8 counts as
// unreadable, so it is never taken for a token nor deleted for not being one.
SavedToken adopt_saved_token(Store& store, platform::CredentialStore& credentials);

// read_store_file, then adopt_saved_token.
LoadedStore load_store(const std::filesystem::path& path, platform::CredentialStore& credentials);

// Parses the file's text; nullopt when any rule is broken. The token member, if any, lands in `token`.
std::optional<Store> parse_store(std::string_view text);

// The file's exact bytes: two-space pretty print, members in declaration order without the token, no final
// newline.
std::string serialize_store(const Store& store);

}  // namespace sayvo
