// The service's storage and credentials: e-mail uniqueness under full Unicode case folding, data that survives
// reopening, a private database file, values that never become SQL, refusal of files we cannot own, and the
// password and token primitives.

#include "server/storage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <thread>

#include "server/credentials.h"
#include "support/temp_dir.h"

namespace sayvo::server {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The first column of the first row SQL gives, read straight from the file past Storage ("" when none).
std::string raw_sql(const fs::path& file, const char* sql) {
  // Uses its own connection, separate from Storage's. It opens with CREATE, so on a missing path
  // it makes a new database, which the newer-schema case below depends on.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::string first;
  char* error = nullptr;
  // sqlite3_exec calls this per row. It keeps the first non-empty, non-NULL first column and
  // returns 0 so stepping continues.
  auto keep_first = [](void* out, int columns, char** values, char**) {
    auto* text = static_cast<std::string*>(out);
    if (text->empty() && columns > 0 && values[0] != nullptr) *text = values[0];
    return 0;
  };
  int code = sqlite3_exec(db, sql, keep_first, &first, &error);
  // A failing statement is reported as a test failure, but whatever was read is still returned.
  EXPECT_EQ(code, SQLITE_OK) << sql << ": " << (error != nullptr ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
  return first;
}

// lstat describes a link itself, not its target; the mask drops the file-type bits, so permissions
// compare directly with values like 0600.
unsigned mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Each test gets a fresh temporary directory with the database at sayvo.db inside it, opened in
// SetUp; reopen() closes and reopens that same file.
class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override { reopen(); }

  void reopen() {
    storage_.reset();  // closes the connection first, as a restarted service would
    auto opened = open_sqlite_storage(file_);
    ASSERT_TRUE(opened) << opened.error();
    storage_ = std::move(*opened);
  }

  // Creates an account with a fixed stub hash and timestamp. A failure is recorded and a default
  // Account returned, so the test goes on to its own checks.
  Account add_account(const std::string& email, const std::string& name = "Ana") {
    auto account = storage_->create_account(email, name, "$argon2id$stub", 1'700'000'000);
    EXPECT_TRUE(account) << (account ? "" : account.error().message);
    return account.value_or(Account{});
  }

  TempDir dir_;
  // Declared after dir_, so it is built from a directory that already exists. storage_ is
  // destroyed first, closing the database before the directory goes.
  fs::path file_ = dir_ / "sayvo.db";
  std::unique_ptr<Storage> storage_;
};

TEST_F(StorageTest, FindsAccountsByEmailIgnoringFullUnicodeCase) {
  // The address mixes non-ASCII and ASCII capitals; lookups fold both, while the stored email
  // keeps the form it was registered in.
  Account created = add_account("ÄLICE@Example.com", "Alice");
  EXPECT_GT(created.id, 0);

  auto found = storage_->find_account_by_email("älice@example.COM");
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(found->has_value());
  EXPECT_EQ((*found)->id, created.id);
  EXPECT_EQ((*found)->email, "ÄLICE@Example.com");  // kept as registered
  EXPECT_EQ((*found)->name, "Alice");
  EXPECT_EQ((*found)->password_hash, "$argon2id$stub");
  EXPECT_EQ((*found)->created_at, 1'700'000'000);

  auto by_id = storage_->find_account(created.id);
  ASSERT_TRUE(by_id && by_id->has_value());
  EXPECT_EQ((*by_id)->email, "ÄLICE@Example.com");

  EXPECT_EQ(storage_->find_account_by_email("alice@example.com").value(), std::nullopt);  // "a" is not "ä"
  EXPECT_EQ(storage_->find_account(created.id + 1).value(), std::nullopt);
}

TEST_F(StorageTest, EmailInAnotherCaseIsTaken) {
  // The Greek row needs folding beyond ASCII. In each pair the second insert must fail
  // specifically as email_taken.
  const std::pair<const char*, const char*> pairs[] = {
      {"Bob@Example.com", "bob@example.COM"},
      {"ÄLICE@example.com", "älice@example.com"},
      {"ΣΟΦΙΑ@example.gr", "σοφια@example.gr"},
  };
  for (const auto& [first, second] : pairs) {
    add_account(first);
    auto duplicate = storage_->create_account(second, "Other", "$argon2id$stub", 1);
    ASSERT_FALSE(duplicate) << second;
    EXPECT_EQ(duplicate.error().kind, CreateAccountError::email_taken) << duplicate.error().message;
  }
  // The refused insert leaves the connection usable.
  EXPECT_GT(add_account("carol@example.com").id, 0);
}

TEST_F(StorageTest, DataSurvivesReopening) {
  Account ana = add_account("ana@example.com");
  ASSERT_TRUE(storage_->add_session("hash-1", ana.id, 10));
  auto ticket = storage_->create_ticket(ana.id, "Mic", "No sound", 20);
  ASSERT_TRUE(ticket) << ticket.error();

  reopen();

  auto found = storage_->find_account_by_email("ANA@example.com");
  ASSERT_TRUE(found && found->has_value());
  EXPECT_EQ((*found)->id, ana.id);
  // Sessions and tickets outlive the reopen too, not only accounts.
  EXPECT_EQ(storage_->session_user("hash-1").value(), ana.id);
  auto tickets = storage_->list_tickets(ana.id);
  ASSERT_TRUE(tickets && tickets->size() == 1);
  EXPECT_EQ((*tickets)[0].id, ticket->id);
  EXPECT_EQ((*tickets)[0].message, "No sound");
  // The next account does not reuse an id.
  EXPECT_GT(add_account("ben@example.com").id, ana.id);
}

TEST_F(StorageTest, FileIsPrivateWhateverTheUmaskAndDirectoryIsLeftAlone) {
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  mode_t old_umask = ::umask(0);  // SQLite's own default would then give 0644
  fs::path file = dir_ / "private.db";
  auto opened = open_sqlite_storage(file);
  ::umask(old_umask);
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE((*opened)->create_account("ana@example.com", "Ana", "h", 1));

  // The -wal and -shm files are SQLite's write-ahead-log companions, present after the write
  // above; each must be 0600 like the main file.
  for (const fs::path& path : {file, fs::path(file.string() + "-wal"), fs::path(file.string() + "-shm")}) {
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(mode_of(path), 0600u) << path;
  }
  // The directory keeps its 0755: privacy comes from the files' own modes.
  EXPECT_EQ(mode_of(dir_.path()), 0755u);

  // Neither a missing directory is created nor a link followed.
  auto nested = open_sqlite_storage(dir_ / "missing" / "sayvo.db");
  EXPECT_FALSE(nested);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // The link points at a valid database, so a refusal can come only from the link itself.
  fs::create_symlink(file, dir_ / "link.db");
  auto linked = open_sqlite_storage(dir_ / "link.db");
  EXPECT_FALSE(linked);
}

TEST_F(StorageTest, SessionsAreFoundByHashOnly) {
  Account ana = add_account("ana@example.com");
  Account ben = add_account("ben@example.com");
  ASSERT_TRUE(storage_->add_session("hash-ana", ana.id, 1));
  ASSERT_TRUE(storage_->add_session("hash-ben", ben.id, 2));

  EXPECT_EQ(storage_->session_user("hash-ana").value(), ana.id);
  EXPECT_EQ(storage_->session_user("hash-ben").value(), ben.id);
  // Lookups are exact: another case or an empty hash finds nothing, and a miss is a value holding
  // nullopt, not an error.
  EXPECT_EQ(storage_->session_user("HASH-ANA").value(), std::nullopt);
  EXPECT_EQ(storage_->session_user("").value(), std::nullopt);

  EXPECT_FALSE(storage_->add_session("hash-ana", ben.id, 3));          // a hash names one session
  EXPECT_FALSE(storage_->add_session("hash-ghost", ben.id + 100, 3));  // foreign keys are enforced
  EXPECT_EQ(storage_->session_user("hash-ana").value(), ana.id);
}

TEST_F(StorageTest, TicketsAreKeptPerUserNewestFirst) {
  Account ana = add_account("ana@example.com");
  Account ben = add_account("ben@example.com");
  // value_or gives an empty Ticket when creation fails, after EXPECT_TRUE has recorded it.
  auto ticket = [&](std::int64_t user, const char* subject, std::int64_t at) {
    auto created = storage_->create_ticket(user, subject, "text", at);
    EXPECT_TRUE(created) << created.error();
    return created.value_or(Ticket{});
  };
  Ticket first = ticket(ana.id, "first", 100);
  ticket(ben.id, "ben's", 250);
  ticket(ana.id, "latest", 300);
  ticket(ana.id, "middle", 200);
  // It shares created_at 300 with "latest" yet is expected first, so equal times list the
  // later-filed ticket first.
  ticket(ana.id, "latest, filed second", 300);

  EXPECT_EQ(first.user_id, ana.id);
  EXPECT_EQ(first.status, "open");
  EXPECT_EQ(first.created_at, 100);

  auto subjects = [&](std::int64_t user) {
    std::vector<std::string> out;
    std::vector<Ticket> tickets = storage_->list_tickets(user).value();
    for (const Ticket& t : tickets) {
      EXPECT_EQ(t.user_id, user);
      EXPECT_EQ(t.status, "open");
      out.push_back(t.subject);
    }
    return out;
  };
  EXPECT_EQ(subjects(ana.id), (std::vector<std::string>{"latest, filed second", "latest", "middle", "first"}));
  EXPECT_EQ(subjects(ben.id), (std::vector<std::string>{"ben's"}));
  // An unknown user lists no tickets and cannot file one.
  EXPECT_TRUE(subjects(ben.id + 100).empty());
  EXPECT_FALSE(storage_->create_ticket(ben.id + 100, "s", "m", 1));
}

TEST_F(StorageTest, FeedbackIsStoredAsSent) {
  Account ana = add_account("ana@example.com");
  // JSON with non-ASCII text and escaped quotes, compared byte for byte with what is stored.
  const std::string record = R"({"rating":5,"text":"ünïcode \"quoted\""})";
  ASSERT_TRUE(storage_->add_feedback(FeedbackRecord{ana.id, record, 42}));
  // The unknown user is refused, so the count below stays at one row.
  EXPECT_FALSE(storage_->add_feedback(FeedbackRecord{ana.id + 100, record, 43}));

  // The columns are read from the file and joined with '|', so one string checks record, user id
  // and received_at together.
  EXPECT_EQ(raw_sql(file_, "SELECT record || '|' || user_id || '|' || received_at FROM feedback"),
            record + "|" + std::to_string(ana.id) + "|42");
  EXPECT_EQ(raw_sql(file_, "SELECT count(*) FROM feedback"), "1");
}

TEST_F(StorageTest, ValuesAreStoredVerbatimNeverAsSql) {
  const std::string hostile = "Robert'); DROP TABLE accounts;--";
  // Built with an explicit length of 3 so the string keeps its embedded NUL.
  const std::string with_nul("a\0b", 3);
  Account robert = add_account("robert'--@example.com", hostile);
  Account nul = add_account("nul@example.com", with_nul);
  Account empty = add_account("empty@example.com", "");

  EXPECT_EQ(storage_->find_account(robert.id).value()->name, hostile);
  EXPECT_EQ(storage_->find_account_by_email("ROBERT'--@example.com").value()->id, robert.id);
  EXPECT_EQ(storage_->find_account(nul.id).value()->name, with_nul);
  EXPECT_EQ(storage_->find_account(empty.id).value()->name, "");

  auto ticket = storage_->create_ticket(robert.id, hostile, "", 1);
  ASSERT_TRUE(ticket) << ticket.error();
  EXPECT_EQ(storage_->list_tickets(robert.id).value().at(0).subject, hostile);
  // An always-true condition given as an email matches nothing.
  EXPECT_EQ(storage_->find_account_by_email("' OR '1'='1").value(), std::nullopt);

  // Three rows: the accounts table still exists and holds only the accounts made here.
  EXPECT_EQ(raw_sql(file_, "SELECT count(*) FROM accounts"), "3");
}

// Four threads each create 20 accounts with distinct emails on one Storage; all 80 must succeed
// with distinct ids, each leading back to its own email.
TEST_F(StorageTest, ConcurrentCallsKeepEachRowItsOwnId) {
  constexpr int kThreads = 4;
  constexpr int kAccountsPerThread = 20;
  std::vector<std::vector<Account>> created(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kAccountsPerThread; ++i) {
        std::string email = "user" + std::to_string(t) + "-" + std::to_string(i) + "@example.com";
        auto account = storage_->create_account(email, "n", "h", i);
        // Only successes are kept, so a failed create shows up in the size check below.
        if (account) created[t].push_back(*account);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::int64_t> ids;
  for (const auto& accounts : created) {
    ASSERT_EQ(accounts.size(), static_cast<std::size_t>(kAccountsPerThread));
    for (const Account& account : accounts) {
      ids.insert(account.id);
      EXPECT_EQ(storage_->find_account(account.id).value()->email, account.email);
    }
  }
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kAccountsPerThread));
}

TEST(SqliteStorageOpen, RefusesFilesItCannotOwn) {
  struct Case {
    const char* what;
    void (*prepare)(const fs::path&);
    const char* error_part;
  };
  // Each case prepares the file in a fresh directory. One gets a database with user_version 999,
  // above this code's schema; the other is 4096 bytes of 'x', which is no SQLite file. Opening
  // must fail with the matching message.
  const Case cases[] = {
      {"a newer schema", [](const fs::path& f) { raw_sql(f, "PRAGMA user_version = 999"); },
       "database was written by a newer sayvo-service (schema 999)"},
      {"not a database", [](const fs::path& f) { testing::write_text(f, std::string(4096, 'x')); }, "not a database"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::path file = dir / "sayvo.db";
    c.prepare(file);
    auto opened = open_sqlite_storage(file);
    ASSERT_FALSE(opened) << c.what;
    EXPECT_NE(opened.error().find(c.error_part), std::string::npos) << c.what << ": " << opened.error();
  }
}

// True only for exactly length characters, each 0 to 9 or a to f; upper-case hex fails.
bool is_lower_hex(const std::string& text, std::size_t length) {
  return text.size() == length &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Each check is a labelled boolean evaluated up front, so one failure names itself without
// stopping the rest.
TEST(Credentials, PasswordsAndTokens) {
  const std::string password = "correct horse ünïcode";
  // Nine bytes with a NUL inside: verifying "pass" against its hash must fail, so the whole string
  // is hashed, not the part before the NUL.
  const std::string with_nul("pass\0word", 9);
  auto hash = hash_password(password);
  // Hashing the same password twice must give different strings that both verify.
  auto again = hash_password(password);
  auto empty_hash = hash_password("");
  auto nul_hash = hash_password(with_nul);
  ASSERT_TRUE(hash && again && empty_hash && nul_hash);
  // 64 hex characters encode 32 bytes; two calls must differ.
  const std::string token = new_session_token();
  const std::string other_token = new_session_token();

  const struct {
    const char* what;
    bool holds;
  } checks[] = {
      {"hash is an Argon2id string", hash->starts_with("$argon2id$")},
      {"hash does not contain the password", hash->find(password) == std::string::npos},
      {"right password verifies", verify_password(password, *hash)},
      {"wrong password fails", !verify_password("correct horse ünïcodE", *hash)},
      {"empty password fails", !verify_password("", *hash)},
      {"two hashes of one password differ", *hash != *again},
      {"the second hash verifies too", verify_password(password, *again)},
      {"an empty password hashes and verifies", verify_password("", *empty_hash)},
      {"only the empty password matches its hash", !verify_password(" ", *empty_hash)},
      {"a password is used whole, past a NUL", verify_password(with_nul, *nul_hash)},
      {"a password's prefix before a NUL fails", !verify_password("pass", *nul_hash)},
      {"a stored text that is no hash fails", !verify_password(password, "not a hash")},
      {"an empty stored hash fails", !verify_password("", "")},
      {"token is 64 lower-case hex characters", is_lower_hex(token, 64)},
      {"two tokens differ", token != other_token},
      {"token hash is 64 lower-case hex characters", is_lower_hex(token_hash(token), 64)},
      {"token hash is stable", token_hash(token) == token_hash(token)},
      {"token hash differs from the token", token_hash(token) != token},
      {"distinct tokens hash apart", token_hash(token) != token_hash(other_token)},
      {"token hash is SHA-256",
       token_hash("abc") == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& check : checks) EXPECT_TRUE(check.holds) << check.what;
}

}  // namespace
}  // namespace sayvo::server
