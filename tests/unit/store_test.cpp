// The store file: its exact bytes, the load rules, the token's home in the credential store, and saves that
// survive crashes, full disks, rejected and unreadable files, and another process saving at the same time.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "app/app_state.h"
#include "platform/fake/fake_services.h"
#include "store/store.h"
#include "store/store_lock.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

// The exact text of a default record: two-space indent, every base field present, fixed order, and
// no token key.
constexpr char kDefaultFile[] = R"({
  "user": null,
  "polish": null,
  "ui_lang": null,
  "usage_total": 0,
  "dictionary": [],
  "onboarding_complete": false,
  "feedback_last_at": null,
  "feedback_submitted": false
})";

constexpr char kSignedInFile[] = R"({
  "user": {
    "id": "u_1",
    "email": "ana@example.com",
    "name": "Ana"
  },
  "polish": false,
  "ui_lang": "ru",
  "usage_total": 12,
  "dictionary": [
    "Kubernetes",
    "Привет \"мир\"\t\u0001"
  ],
  "onboarding_complete": true,
  "feedback_last_at": 1700000000,
  "feedback_submitted": true
})";

// The message a missing Secret Service produces. Paired with true in a CredentialError, it leads
// to the dedicated "no Secret Service" log line below.
constexpr char kNoService[] = "The name org.freedesktop.secrets was not provided by any .service files";

// Every field set, token included. Tests that compare with file text reset the token, because
// serialize_store never writes it.
Store signed_in_store() {
  Store store;
  store.token = "secret-token";
  store.user = UserRec{"u_1", "ana@example.com", "Ana"};
  store.polish = false;
  store.ui_lang = "ru";
  store.usage_total = 12;
  store.dictionary = {"Kubernetes", "Привет \"мир\"\t\x01"};
  store.onboarding_complete = true;
  store.feedback_last_at = 1700000000;
  store.feedback_submitted = true;
  return store;
}

TEST(StoreFile, SerialisesByteForByteWithoutTheToken) {
  EXPECT_EQ(serialize_store(Store{}), kDefaultFile);
  Store store = signed_in_store();
  // kSignedInFile has no token key, so the token is dropped before comparing.
  store.token.reset();
  EXPECT_EQ(serialize_store(store), kSignedInFile);
}

TEST(StoreFile, ParsesWhatItWritesAndKeepsAnOldToken) {
  Store expected = signed_in_store();
  expected.token.reset();
  EXPECT_EQ(parse_store(kSignedInFile), expected);

  // An older file's token key is still read. Unknown keys such as "extra" are skipped whatever
  // their value.
  auto with_token = parse_store(R"({"token": "old", "usage_total": 3, "extra": {"any": [1]}})");
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->token, "old");
  EXPECT_EQ(with_token->usage_total, 3u);
  EXPECT_EQ(parse_store("{}"), Store{});
  // A user object with only an id reads email and name as empty strings. Whitespace after the
  // object is accepted.
  EXPECT_EQ(parse_store("{\"user\": {\"id\": \"7\"}} \n"), (Store{.user = UserRec{"7", "", ""}}));
}

TEST(StoreFile, DesktopMembersComeLastOnlyWhenChosenAndNeverRejectARecord) {
  Store store = signed_in_store();
  store.token.reset();
  // Non-default desktop settings are appended after the base fields. Default values are left out,
  // so a record without them matches older files byte for byte.
  store.trigger_key = TriggerKey::right_ctrl;
  store.tray_notice_shown = true;
  const std::string text = serialize_store(store);
  EXPECT_TRUE(text.ends_with(",\n  \"trigger_key\": \"right_ctrl\",\n  \"tray_notice_shown\": true\n}")) << text;
  EXPECT_EQ(parse_store(text), store);

  struct Case {
    const char* text;
    TriggerKey key;
  };
  // Unlike the base fields, an unknown key name or a wrong type here falls back to alt and false
  // instead of rejecting the file.
  const Case cases[] = {
      {R"({"usage_total": 4})", TriggerKey::alt},  // a file from before the setting
      {R"({"trigger_key": "right_alt"})", TriggerKey::right_alt},
      {R"({"trigger_key": "ctrl_alt"})", TriggerKey::ctrl_alt},
      {R"({"trigger_key": "hyper", "usage_total": 4})", TriggerKey::alt},  // a newer release's key
      {R"({"trigger_key": 7, "tray_notice_shown": "yes"})", TriggerKey::alt},
  };
  for (const Case& c : cases) {
    auto parsed = parse_store(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->trigger_key, c.key) << c.text;
    EXPECT_FALSE(parsed->tray_notice_shown) << c.text;
  }
}

TEST(StoreFile, HistoryLimitsOutsideTheirBoundsReadAsTheDefaults) {
  Store store;
  // History limits are written only when they differ from the defaults, and the age is stored in
  // whole days.
  store.history_limits = {.max_entries = 100, .max_age = std::chrono::days(7)};
  const std::string text = serialize_store(store);
  EXPECT_TRUE(text.ends_with(",\n  \"history_max_entries\": 100,\n  \"history_max_days\": 7\n}")) << text;
  EXPECT_EQ(parse_store(text), store);
  EXPECT_EQ(serialize_store(Store{}).find("history_max"), std::string::npos);

  struct Case {
    const char* text;
    std::size_t entries;
    int days;
  };
  // Ten entries and 3650 days are kept, while 9 or 10001 entries and 0 or 3651 days read as the
  // defaults 500 and 30. So do strings, fractions, negatives and null; none of them rejects the
  // file.
  const Case cases[] = {
      {R"({"history_max_entries": 10, "history_max_days": 3650})", 10, 3650},
      {R"({"history_max_entries": 9, "history_max_days": 0})", 500, 30},
      {R"({"history_max_entries": 10001, "history_max_days": 3651})", 500, 30},
      {R"({"history_max_entries": "100", "history_max_days": 7.5})", 500, 30},
      {R"({"history_max_entries": -100, "history_max_days": null})", 500, 30},
      // 2^32 + 30 must not wrap into a valid-looking 30
      {R"({"history_max_days": 4294967326})", 500, 30},
  };
  for (const Case& c : cases) {
    auto parsed = parse_store(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->history_limits.max_entries, c.entries) << c.text;
    EXPECT_EQ(parsed->history_limits.max_age.count(), c.days) << c.text;
  }
}

TEST(StoreFile, RejectsTheWholeFileOnAnyBrokenRule) {
  // Any base field of the wrong type or out of range, a duplicate key at any depth, text after the
  // object, or invalid UTF-8 makes parse_store return nullopt for the whole file. Integer fields
  // accept only plain integer literals, so 1.5 and 1e3 fail.
  const char* rejected[] = {
      "",
      "[]",
      "null",
      "{",
      R"({} {})",  // text after the object
      R"({"usage_total": -1})",
      R"({"usage_total": 1.5})",
      R"({"usage_total": 1e3})",
      R"({"usage_total": null})",
      R"({"usage_total": 18446744073709551616})",  // beyond 64 bits
      R"({"dictionary": null})",
      R"({"dictionary": ["ok", 3]})",
      R"({"onboarding_complete": null})",
      R"({"feedback_submitted": "yes"})",
      R"({"polish": "true"})",
      R"({"ui_lang": 5})",
      R"({"feedback_last_at": -5})",
      R"({"user": "ana"})",
      R"({"user": {"email": null}})",
      R"({"user": {"id": "1", "id": "2"}})",   // a key twice, nested
      R"({"polish": true, "polish": false})",  // a key twice
      "{\"ui_lang\": \"\xC3\x28\"}",           // invalid UTF-8
  };
  for (const char* text : rejected) EXPECT_EQ(parse_store(text), std::nullopt) << text;
}

class StoreOnDisk : public ::testing::Test {
 protected:
  // The account has no path until use_path, so a save before that stays in memory. credentials is
  // the same fake store that state uses.
  StoreOnDisk() : state(fakes.services()) {}

  void use_path() { state.account.set_path(path()); }
  std::filesystem::path path() const { return dir / "config/app.sayvo.desktop/store.json"; }
  void change(const Store& store) {
    *state.account.record().lock() = store;
    state.account.persist();
  }
  std::vector<std::string> directory_entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path().parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir dir;
  platform::FakeServices fakes;
  std::shared_ptr<platform::MemoryCredentialStore> credentials = fakes.credentials;
  AppState state;
};

TEST_F(StoreOnDisk, FirstSaveCreatesThePrivateFileAndNoLeftovers) {
  use_path();
  change(Store{.usage_total = 1});
  struct stat info {};
  ASSERT_EQ(::stat(path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A save leaves only the file and its lock file; no temporary from the write remains.
  EXPECT_EQ(directory_entries(), (std::vector<std::string>{"store.json", "store.json.lock"}));
  EXPECT_EQ(credentials->stored(), std::nullopt);  // signed out: no credential item
}

TEST_F(StoreOnDisk, WithoutAPathNothingReachesDisk) {
  // With no path set, persist neither creates the directory nor touches the credential store, even
  // though the record holds a token.
  change(signed_in_store());
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
  EXPECT_EQ(credentials->stored(), std::nullopt);
}

TEST_F(StoreOnDisk, TokenFromAnOlderFileMovesToTheCredentialStore) {
  std::filesystem::create_directories(path().parent_path());
  testing::write_text(path(), R"({"token": "legacy", "user": {"id": "1", "email": "a@b.c", "name": "A"}})");
  // Loading only reads. The token stays in the file until a save moves it.
  LoadedStore loaded = load_store(path(), *credentials);
  EXPECT_EQ(loaded.file, StoreFile::read);
  EXPECT_EQ(loaded.store.token, "legacy");  // still signed in

  use_path();
  loaded.store.usage_total = 1;
  // The first save after loading writes the token to the credential store and a file without it.
  change(loaded.store);
  EXPECT_EQ(credentials->stored(), "legacy");
  EXPECT_EQ(testing::read_text(path()).find("legacy"), std::string::npos);

  Store signed_out = loaded.store;
  signed_out.token.reset();
  // Clearing the token deletes the credential item.
  change(signed_out);
  EXPECT_EQ(credentials->stored(), std::nullopt);
}

TEST_F(StoreOnDisk, CredentialStoreTokenWinsAndItsFailuresAreIgnored) {
  std::filesystem::create_directories(path().parent_path());
  testing::write_text(path(), R"({"token": "from-file"})");
  // With a token in both places the credential store wins. When reading it fails, the token in the
  // file is used instead.
  ASSERT_TRUE(credentials->write_token("from-keyring"));
  EXPECT_EQ(load_store(path(), *credentials).store.token, "from-keyring");

  credentials->set_failure(platform::CredentialError{kNoService, true});
  EXPECT_EQ(load_store(path(), *credentials).store.token, "from-file");
  use_path();
  change(signed_in_store());  // the file is still written
  EXPECT_NE(testing::read_text(path()).find("\"usage_total\": 12"), std::string::npos);
}

// The keyring sees only changes of the token: each call is a D-Bus round trip and, on a locked keyring, a prompt.
class SavedTokenOnDisk : public StoreOnDisk {
 protected:
  // Each test here starts with the store directory in place and HOME pointing at its own temporary
  // directory, so log_count reads only this test's log.
  SavedTokenOnDisk() { std::filesystem::create_directories(path().parent_path()); }

  void save_with(const std::optional<std::string>& token) {
    {
      auto record = state.account.record().lock();
      record->token = token;
      // Bumping usage_total gives each persist a real change to write, independent of the token.
      record->usage_total += 1;  // what a dictation saves
    }
    ASSERT_TRUE(state.account.persist());
  }
  std::size_t log_count(const std::string& line) const {
    const std::string log = testing::read_text(home / "Library/Logs/Sayvo/sayvo.log");
    std::size_t count = 0;
    // Each search starts one past the last match, so every occurrence is counted once.
    for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
    return count;
  }

  testing::TempDir home;
  testing::ScopedEnv home_env{"HOME", home.path().c_str()};
};

// A keyring that did not answer at start-up still holds the user's session: the user counts as signed out, the
// saves leave the item alone, and the next start that can read it signs the user in again.
TEST_F(SavedTokenOnDisk, AnItemThatCouldNotBeReadOutlivesTheSaves) {
  struct Case {
    const char* name;
    std::string item;
    std::optional<platform::CredentialError> read_failure;
    std::optional<std::string> at_next_start;
  };
  const Case cases[] = {
      {"a locked or slow keyring", "kept-token", platform::CredentialError{"no answer within 5 s"}, "kept-token"},
      {"no Secret Service", "kept-token", platform::CredentialError{kNoService, true}, "kept-token"},
      {"an item that is not UTF-8", "\xC3\x28", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // For each case the item exists but cannot be used at load: the read fails, or the item is not
    // UTF-8.
    ASSERT_TRUE(credentials->write_token(c.item));
    credentials->set_read_failure(c.read_failure);
    state.account.load(path());
    EXPECT_EQ(state.account.snapshot().token, std::nullopt) << c.name;
    const auto before = credentials->calls();
    for (int dictation = 0; dictation < 3; ++dictation) save_with(std::nullopt);
    // Equal call counters mean the three token-less saves neither wrote nor deleted the item,
    // although the record has no token.
    EXPECT_EQ(credentials->calls(), before) << c.name;
    EXPECT_EQ(credentials->stored(), c.item) << c.name;

    credentials->set_read_failure(std::nullopt);
    state.account.load(path());
    // With the read failure gone, the kept item signs the user in again. The non-UTF-8 item is
    // still not taken as a token.
    EXPECT_EQ(state.account.snapshot().token, c.at_next_start) << c.name;
  }
}

TEST_F(SavedTokenOnDisk, WritesANewTokenOnceAndDeletesOnlyAtSignOut) {
  ASSERT_TRUE(credentials->write_token("session-1"));
  state.account.load(path());
  struct Step {
    const char* name;
    std::optional<std::string> token;
    int writes;
    int deletes;
  };
  // Counts are cumulative from setup, with three saves per step. Saving the token read at start
  // makes no call; a new token costs one write; sign-out costs one delete. Saves while signed out
  // add nothing, and signing in again costs one more write.
  const Step steps[] = {
      {"dictations with the token read at start", "session-1", 0, 0},
      {"a new session", "session-2", 1, 0},
      {"sign-out", std::nullopt, 1, 1},
      {"dictations while signed out", std::nullopt, 1, 1},
      {"sign-in", "session-3", 2, 1},
  };
  const auto setup = credentials->calls();
  for (const Step& step : steps) {
    for (int save = 0; save < 3; ++save) save_with(step.token);
    EXPECT_EQ(credentials->calls().writes - setup.writes, step.writes) << step.name;
    EXPECT_EQ(credentials->calls().deletes - setup.deletes, step.deletes) << step.name;
    EXPECT_EQ(credentials->stored(), step.token) << step.name;
  }
}

// Asking again at every dictation would prompt at every dictation; the session lasts until quitting.
TEST_F(SavedTokenOnDisk, AWriteTheKeyringRefusedIsNotRetriedAtEverySave) {
  state.account.load(path());
  // set_failure makes the write fail. The first save tries once and logs once, and the two saves
  // after it do not try again for the same token.
  credentials->set_failure(platform::CredentialError{"Cannot create an item in a locked collection"});
  for (int dictation = 0; dictation < 3; ++dictation) save_with("session-1");
  EXPECT_EQ(credentials->calls().writes, 1);
  EXPECT_EQ(log_count("keyring: the session token was not saved: Cannot create an item in a locked collection"), 1u);
  EXPECT_EQ(parse_store(testing::read_text(path()))->usage_total, 3u);  // the file is saved all the same
}

TEST_F(SavedTokenOnDisk, AnUnreadableKeyringIsExplainedOncePerStart) {
  struct Case {
    platform::CredentialError error;
    const char* line;
  };
  const Case cases[] = {
      {{kNoService, true}, "keyring: no Secret Service on this desktop; the session is not kept after quitting\n"},
      {{"no answer within 5 s"},
       "keyring: the session token cannot be read (no answer within 5 s); signed out for now, the saved session is "
       "left as it is and read again at the next start\n"},
  };
  for (const Case& c : cases) {
    // Each case loads again, so its explanation is logged once for that load and not at each of
    // the three saves after it. The two lines differ, so the log accumulating across cases does
    // not mix the counts.
    credentials->set_read_failure(c.error);
    state.account.load(path());
    for (int dictation = 0; dictation < 3; ++dictation) save_with(std::nullopt);
    EXPECT_EQ(log_count(c.line), 1u) << c.line;
  }
}

// The way each kind of file at the path is taken; "unreadable" must fail as root too, where modes stop nothing.
TEST_F(StoreOnDisk, LoadTellsMissingUnreadableAndInvalidApart) {
  // With the 18-byte record, the padded file is exactly kStoreFileMaxBytes long, the largest size
  // still read; one more space goes over.
  const std::string padding(kStoreFileMaxBytes - 18, ' ');  // 18: the length of {"usage_total": 5}
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    StoreFile expected;
  };
  // No file and a dangling link both count as missing. Oversized, broken JSON and invalid UTF-8
  // count as invalid. A directory, a FIFO and a link loop count as unreadable.
  const Case cases[] = {
      {"nothing", [](const auto&) {}, StoreFile::missing},
      {"a dangling link", [](const auto& p) { std::filesystem::create_symlink("gone", p); }, StoreFile::missing},
      {"a record", [](const auto& p) { testing::write_text(p, R"({"usage_total": 5})"); }, StoreFile::read},
      {"a record at the size limit", [&](const auto& p) { testing::write_text(p, R"({"usage_total": 5})" + padding); },
       StoreFile::read},
      {"one byte over the limit",
       [&](const auto& p) { testing::write_text(p, R"({"usage_total": 5})" + padding + " "); }, StoreFile::invalid},
      {"broken JSON", [](const auto& p) { testing::write_text(p, R"({"usage_total": 5,)"); }, StoreFile::invalid},
      {"invalid UTF-8", [](const auto& p) { testing::write_text(p, "{\"ui_lang\": \"\xC3\x28\"}"); },
       StoreFile::invalid},
      {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }, StoreFile::unreadable},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, StoreFile::unreadable},
      {"a link to itself", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); },
       StoreFile::unreadable},
  };
  std::filesystem::create_directories(path().parent_path());
  for (const Case& c : cases) {
    // remove_all also clears a directory that the previous case left at the path.
    std::filesystem::remove_all(path());
    c.make(path());
    LoadedStore loaded = load_store(path(), *credentials);
    EXPECT_EQ(loaded.file, c.expected) << c.name;
    // Only a file that was read gives its usage_total; every other kind loads the default record.
    EXPECT_EQ(loaded.store.usage_total, c.expected == StoreFile::read ? 5u : 0u) << c.name;
    // A reason is reported only for invalid and unreadable files.
    EXPECT_EQ(loaded.reason.empty(), c.expected == StoreFile::read || c.expected == StoreFile::missing) << c.name;
  }
}

TEST_F(StoreOnDisk, AnUnreadableFileIsNeverReplaced) {
  // For each unreadable kind, persist must refuse without replacing the entry or moving it to
  // .invalid.
  const std::pair<const char*, std::function<void(const std::filesystem::path&)>> cases[] = {
      {"a directory", [](const auto& p) { std::filesystem::create_directory(p); }},
      {"a FIFO", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to itself", [](const auto& p) { std::filesystem::create_symlink(p.filename(), p); }},
  };
  for (const auto& [name, make] : cases) {
    // A separate directory for each case, so entries made by one case cannot affect the next.
    testing::TempDir fresh;
    const std::filesystem::path file = fresh / "store.json";
    make(file);
    // symlink_status looks at the link itself rather than following it, so a link loop can be
    // compared before and after.
    const auto type_before = std::filesystem::symlink_status(file).type();
    AppState app(fakes.services());
    app.account.load(file);
    *app.account.record().lock() = Store{.usage_total = 1};
    auto saved = app.account.persist();
    ASSERT_FALSE(saved) << name;
    EXPECT_EQ(saved.error(), "store.json could not be read at start-up and is left as it is") << name;
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), type_before) << name;
    EXPECT_FALSE(std::filesystem::exists(fresh / "store.json.invalid")) << name;
  }
}

// EMFILE at start-up is over a moment later; the file it kept us from reading is still the user's record.
TEST_F(StoreOnDisk, AFileThatCouldNotBeOpenedIsKeptThroughLaterSaves) {
  use_path();
  change(signed_in_store());
  const std::string before = testing::read_text(path());

  // In a child process the descriptor limit is lowered so that load cannot open the file, then
  // restored before a save is tried. Exit status 0 means the save was refused.
  pid_t child = ::fork();
  if (child == 0) {
    rlimit usual{};
    ::getrlimit(RLIMIT_NOFILE, &usual);
    // open returns the lowest unused descriptor, so opening /dev/null and closing it again gives
    // the number a limit must equal to leave no descriptor free.
    int lowest_free = ::open("/dev/null", O_RDONLY);
    ::close(lowest_free);
    rlimit none_left{static_cast<rlim_t>(lowest_free), usual.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &none_left);
    state.account.load(path());
    ::setrlimit(RLIMIT_NOFILE, &usual);
    *state.account.record().lock() = Store{};
    ::_exit(state.account.persist() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the save should have been refused";
  // The parent checks that the signed-in text survived and nothing was moved aside.
  EXPECT_EQ(testing::read_text(path()), before);
  EXPECT_FALSE(std::filesystem::exists(path().string() + ".invalid"));
}

TEST_F(StoreOnDisk, EveryRejectedFileIsKeptUnderItsOwnName) {
  std::filesystem::create_directories(path().parent_path());
  const std::string rejected[] = {
      R"({"usage_total": 41, "dictionary": ["mine"],)",
      R"({"usage_total": "42"})",
      R"({"polish": true, "polish": false})",
  };
  // Each rejected file is moved aside at the first save after loading it, and only then. Later
  // files get .invalid.1, .invalid.2 and so on, so an earlier copy is never overwritten.
  for (std::size_t round = 0; round < std::size(rejected); ++round) {
    testing::write_text(path(), rejected[round]);
    state.account.load(path());
    // A rejected file loads as the default record.
    EXPECT_EQ(state.account.snapshot(), Store{});
    EXPECT_EQ(testing::read_text(path()), rejected[round]);  // loading never touches it
    change(Store{.usage_total = round + 1});
    change(Store{.usage_total = round + 2});  // moved aside once only
  }
  EXPECT_EQ(testing::read_text(path().string() + ".invalid"), rejected[0]);
  EXPECT_EQ(testing::read_text(path().string() + ".invalid.1"), rejected[1]);
  EXPECT_EQ(testing::read_text(path().string() + ".invalid.2"), rejected[2]);
  // The last round's second save wrote round + 2 = 2 + 2 = 4.
  EXPECT_EQ(parse_store(testing::read_text(path()))->usage_total, 4u);
  EXPECT_FALSE(std::filesystem::exists(path().string() + ".invalid.3"));
}

TEST_F(StoreOnDisk, LoadCleansTheDictionaryAgain) {
  std::filesystem::create_directories(path().parent_path());
  // Loading trims entries and drops blank ones, the 61-character entry, and "kubernetes" as a
  // repeat of "Kubernetes" differing only in case. The first spelling is kept.
  testing::write_text(path(), R"({"dictionary": [" Kubernetes ", "kubernetes", "", "  ", ")" + std::string(61, 'x') +
                                  R"(", "Sayvo"]})");
  EXPECT_EQ(load_store(path(), *credentials).store.dictionary, (std::vector<std::string>{"Kubernetes", "Sayvo"}));
}

TEST_F(StoreOnDisk, LoadSweepsTheTemporariesOfKilledSaves) {
  std::filesystem::create_directories(path().parent_path());
  struct Case {
    const char* name;
    bool old;
    bool removed;
  };
  // Only hidden ".store.json." names with a six-character alphanumeric suffix, made two minutes
  // old, are swept. A wrong suffix, another file's name, the .invalid copy and a fresh temporary
  // stay.
  const Case cases[] = {
      {".store.json.a1B2c3", true, true},   {".store.json.Zz9yY8", true, true},
      {".store.json.a1B2c3x", true, false},  // not a name mkostemp gives
      {".store.json.a1-2c3", true, false},  {".other.json.a1B2c3", true, false},
      {"store.json.invalid", true, false},  {".store.json.q1W2e3", false, false},  // a save in progress
  };
  const auto two_minutes_ago = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2);
  for (const Case& c : cases) {
    testing::write_text(path().parent_path() / c.name, "{}");
    if (c.old) std::filesystem::last_write_time(path().parent_path() / c.name, two_minutes_ago);
  }
  // The sweep happens during load; no save is needed.
  state.account.load(path());
  for (const Case& c : cases) EXPECT_EQ(std::filesystem::exists(path().parent_path() / c.name), !c.removed) << c.name;
}

TEST_F(StoreOnDisk, NoSaveWhileAnotherProcessHoldsTheStore) {
  use_path();
  change(Store{.usage_total = 1});
  const std::string before = testing::read_text(path());
  {
    auto other = StoreLock::acquire(path());  // its own open file: to flock, another process
    ASSERT_TRUE(other) << other.error();
    *state.account.record().lock() = Store{.usage_total = 2};
    // persist refuses at once rather than waiting, and the file keeps its old text. Once the other
    // lock is released at the end of this scope, the next save goes through.
    auto saved = state.account.persist();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "store.json is locked by another process");
    EXPECT_EQ(testing::read_text(path()), before);
  }
  change(Store{.usage_total = 3});
  EXPECT_EQ(parse_store(testing::read_text(path()))->usage_total, 3u);
}

TEST_F(StoreOnDisk, AnOlderCopyNeverLandsAfterANewerOne) {
  std::filesystem::create_directories(path().parent_path());
  // Saves carry an ordering number. Once number 2 has been written, the save numbered 1 does not
  // replace it.
  state.account.writer().save(path(), Store{.usage_total = 2}, 2, nullptr);
  state.account.writer().save(path(), Store{.usage_total = 1}, 1, nullptr);
  EXPECT_EQ(parse_store(testing::read_text(path()))->usage_total, 2u);
}

TEST_F(StoreOnDisk, AFullDiskLeavesThePreviousFileWhole) {
  use_path();
  change(Store{.usage_total = 7});
  const std::string before = testing::read_text(path());

  pid_t child = ::fork();
  if (child == 0) {
    // The file-size limit makes every write past 64 bytes fail as a full disk would.
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // A hundred long entries make the text far larger than 64 bytes, so writing it fails partway.
    Store big;
    big.dictionary.assign(100, "a fairly long dictionary entry");
    change(big);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // The earlier file is whole, and the failed save's temporary has been removed.
  EXPECT_EQ(testing::read_text(path()), before);
  EXPECT_EQ(directory_entries(), (std::vector<std::string>{"store.json", "store.json.lock"}));
}

TEST_F(StoreOnDisk, AKillDuringSavesNeverLeavesATornFile) {
  use_path();
  Store small{.usage_total = 1};
  Store big;
  big.usage_total = 2;
  // 500 entries of 60 characters make the big text about 32 KB, so a kill can land while it is
  // being written.
  big.dictionary.assign(500, std::string(60, 'w'));
  change(small);
  const std::string small_text = serialize_store(small);
  const std::string big_text = serialize_store(big);

  // A fixed seed makes the kill delays, 200 to 3199 µs, the same on every run.
  std::mt19937 random(42);
  for (int round = 0; round < 20; ++round) {
    pid_t child = ::fork();
    if (child == 0) {
      for (;;) {
        change(big);
        change(small);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 3000));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::string text = testing::read_text(path());
    // Whenever the kill lands, the file must be one of the two whole texts, never a mix or a
    // prefix.
    ASSERT_TRUE(text == small_text || text == big_text) << "round " << round << ": " << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace sayvo
