#pragma once
// The persisted user record and its file, store.json in the per-user configuration directory. The session
// token is part of the in-memory record but is saved in the credential store, never in the file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/credential_store.h"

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
  bool operator==(const Store&) const = default;
};

struct LoadedStore {
  Store store;
  // The file existed but could not be used (unreadable, invalid UTF-8 or JSON, a wrong type, a key twice);
  // it is moved aside before the first save replaces it.
  bool file_rejected = false;
};

// Never fails: anything unusable gives the default record. A token in the credential store wins over a
// "token" member left in the file by an earlier release.
LoadedStore load_store(const std::filesystem::path& path, platform::CredentialStore& credentials);

// Parses the file's text; nullopt when any rule is broken. The token member, if any, lands in `token`.
std::optional<Store> parse_store(std::string_view text);

// The file's exact bytes: two-space pretty print, members in declaration order without the token, no final
// newline.
std::string serialize_store(const Store& store);

}  // namespace sayvo
