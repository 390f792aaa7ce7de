// The store file: its exact bytes, the load rules, the token's home in the credential store, and saves that
// survive crashes, full disks and rejected files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/app_state.h"
#include "platform/fake/fake_services.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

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
  store.token.reset();
  EXPECT_EQ(serialize_store(store), kSignedInFile);
}

TEST(StoreFile, ParsesWhatItWritesAndKeepsAnOldToken) {
  Store expected = signed_in_store();
  expected.token.reset();
  EXPECT_EQ(parse_store(kSignedInFile), expected);

  auto with_token = parse_store(R"({"token": "old", "usage_total": 3, "extra": {"any": [1]}})");
  ASSERT_TRUE(with_token);
  EXPECT_EQ(with_token->token, "old");
  EXPECT_EQ(with_token->usage_total, 3u);
  EXPECT_EQ(parse_store("{}"), Store{});
  EXPECT_EQ(parse_store("{\"user\": {\"id\": \"7\"}} \n"), (Store{.user = UserRec{"7", "", ""}}));
}

TEST(StoreFile, RejectsTheWholeFileOnAnyBrokenRule) {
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
  EXPECT_EQ(directory_entries(), std::vector<std::string>{"store.json"});
  EXPECT_EQ(credentials->stored(), std::nullopt);  // signed out: no credential item
}

TEST_F(StoreOnDisk, WithoutAPathNothingReachesDisk) {
  change(signed_in_store());
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
  EXPECT_EQ(credentials->stored(), std::nullopt);
}

TEST_F(StoreOnDisk, TokenFromAnOlderFileMovesToTheCredentialStore) {
  std::filesystem::create_directories(path().parent_path());
  testing::write_text(path(), R"({"token": "legacy", "user": {"id": "1", "email": "a@b.c", "name": "A"}})");
  LoadedStore loaded = load_store(path(), *credentials);
  EXPECT_FALSE(loaded.file_rejected);
  EXPECT_EQ(loaded.store.token, "legacy");  // still signed in

  use_path();
  loaded.store.usage_total = 1;
  change(loaded.store);
  EXPECT_EQ(credentials->stored(), "legacy");
  EXPECT_EQ(testing::read_text(path()).find("legacy"), std::string::npos);

  Store signed_out = loaded.store;
  signed_out.token.reset();
  change(signed_out);
  EXPECT_EQ(credentials->stored(), std::nullopt);
}

TEST_F(StoreOnDisk, CredentialStoreTokenWinsAndItsFailuresAreIgnored) {
  std::filesystem::create_directories(path().parent_path());
  testing::write_text(path(), R"({"token": "from-file"})");
  ASSERT_TRUE(credentials->write_token("from-keyring"));
  EXPECT_EQ(load_store(path(), *credentials).store.token, "from-keyring");

  credentials->set_failure("The name org.freedesktop.secrets was not provided by any .service files");
  EXPECT_EQ(load_store(path(), *credentials).store.token, "from-file");
  use_path();
  change(signed_in_store());  // the file is still written
  EXPECT_NE(testing::read_text(path()).find("\"usage_total\": 12"), std::string::npos);
}

TEST_F(StoreOnDisk, RejectedFileIsMovedAsideBeforeTheFirstSave) {
  std::filesystem::create_directories(path().parent_path());
  const std::string broken = R"({"usage_total": 41, "dictionary": ["mine"],)";
  testing::write_text(path(), broken);
  LoadedStore loaded = load_store(path(), *credentials);
  EXPECT_TRUE(loaded.file_rejected);
  EXPECT_EQ(loaded.store, Store{});
  EXPECT_EQ(testing::read_text(path()), broken);  // loading never touches it

  state.account.writer().set_move_aside_on_first_save(loaded.file_rejected);
  use_path();
  change(Store{.usage_total = 1});
  change(Store{.usage_total = 2});
  EXPECT_EQ(testing::read_text(path().string() + ".invalid"), broken);
  EXPECT_EQ(parse_store(testing::read_text(path()))->usage_total, 2u);
}

TEST_F(StoreOnDisk, AnOlderCopyNeverLandsAfterANewerOne) {
  std::filesystem::create_directories(path().parent_path());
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
    Store big;
    big.dictionary.assign(100, "a fairly long dictionary entry");
    change(big);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(testing::read_text(path()), before);
  EXPECT_EQ(directory_entries(), std::vector<std::string>{"store.json"});
}

TEST_F(StoreOnDisk, AKillDuringSavesNeverLeavesATornFile) {
  use_path();
  Store small{.usage_total = 1};
  Store big;
  big.usage_total = 2;
  big.dictionary.assign(500, std::string(60, 'w'));
  change(small);
  const std::string small_text = serialize_store(small);
  const std::string big_text = serialize_store(big);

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
    ASSERT_TRUE(text == small_text || text == big_text) << "round " << round << ": " << text.size() << " bytes";
  }
}

}  // namespace
}  // namespace sayvo
