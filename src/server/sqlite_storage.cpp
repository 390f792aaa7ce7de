// Storage on one SQLite connection in WAL mode. One std::mutex serialises every call: the service's load is a
// few small writes per dictation, and one connection keeps "last error" and transactions unambiguous.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/unicode.h"
#include "server/sqlite_statement.h"
#include "server/storage.h"

namespace sayvo::server {
namespace {

constexpr int kBusyTimeout_ms = 5000;

// Forward migrations: script i brings the schema from version i to i + 1. Only ever append.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  id INTEGER PRIMARY KEY,
  email TEXT NOT NULL,
  email_key TEXT NOT NULL UNIQUE,  -- the e-mail fully lower-cased, so uniqueness ignores case
  name TEXT NOT NULL,
  password_hash TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES accounts(id),
  created_at INTEGER NOT NULL
);
CREATE TABLE tickets (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES accounts(id),
  subject TEXT NOT NULL,
  message TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'open' CHECK (status IN ('open', 'in_progress', 'resolved', 'closed')),
  created_at INTEGER NOT NULL
);
CREATE INDEX tickets_by_user ON tickets(user_id);
CREATE TABLE feedback (
  id INTEGER PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES accounts(id),
  record TEXT NOT NULL,
  received_at INTEGER NOT NULL
);
)sql",
};
constexpr std::int64_t kSchemaVersion = std::size(kMigrations);

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

std::string errno_text(std::string_view what, const std::filesystem::path& file) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(errno);
}

// The file holds password hashes, so it is created 0600 here rather than by SQLite, whose default is 0644 less
// the umask. fchmod makes the mode independent of the umask too. SQLite creates the -wal and -shm files with the
// main file's permission bits and fchmods them to match, so they are 0600 as well without a umask change. An
// existing file keeps the mode its owner gave it; a symbolic link is refused here and again by
// SQLITE_OPEN_NOFOLLOW.
std::expected<void, std::string> create_private_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::expected<void, std::string> result;
    if (::fchmod(fd, 0600) != 0) result = std::unexpected(errno_text("cannot set the mode of", file));
    ::close(fd);
    return result;
  }
  if (errno != EEXIST) return std::unexpected(errno_text("cannot create", file));
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0) return std::unexpected(errno_text("cannot inspect", file));
  if (!S_ISREG(status.st_mode)) return std::unexpected(file.string() + " is not a regular file");
  return {};
}

std::expected<std::int64_t, std::string> schema_version(sqlite3* db) {
  auto statement = Statement::prepare(db, "PRAGMA user_version");
  if (!statement) return std::unexpected(statement.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  return *row ? statement->int64_at(0) : 0;
}

std::expected<void, std::string> refuse_newer(std::int64_t version) {
  if (version <= kSchemaVersion) return {};
  return std::unexpected("database was written by a newer sayvo-service (schema " + std::to_string(version) + ")");
}

// Pragmas hold per connection, and journal_mode cannot change inside a transaction, so they run before any.
std::expected<void, std::string> configure(sqlite3* db) {
  sqlite3_busy_timeout(db, kBusyTimeout_ms);
  // Checked before switching to WAL so that a newer service's file is not touched at all.
  auto version = schema_version(db);
  if (!version) return std::unexpected(version.error());
  if (auto newer = refuse_newer(*version); !newer) return newer;

  auto journal = Statement::prepare(db, "PRAGMA journal_mode=WAL");
  if (!journal) return std::unexpected(journal.error());
  auto row = journal->step();
  if (!row) return std::unexpected(row.error());
  // SQLite answers with the mode now in force; some filesystems cannot do WAL and keep the old one.
  if (!*row || journal->text_at(0) != "wal") return std::unexpected("cannot switch the database to WAL mode");
  // NORMAL is durable across application crashes in WAL mode; only a power loss may drop the newest commits.
  return exec_sql(db, "PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

// One transaction per step, with the version read inside it (BEGIN IMMEDIATE takes the write lock), so two
// services opening one file at once cannot both apply a script.
std::expected<void, std::string> migrate(sqlite3* db) {
  for (;;) {
    if (auto begun = exec_sql(db, "BEGIN IMMEDIATE"); !begun) return begun;
    auto applied = [&]() -> std::expected<bool, std::string> {
      auto version = schema_version(db);
      if (!version) return std::unexpected(version.error());
      if (auto newer = refuse_newer(*version); !newer) return std::unexpected(newer.error());
      if (*version == kSchemaVersion) return false;
      if (auto done = exec_sql(db, kMigrations[*version]); !done)
        return std::unexpected("migration to schema " + std::to_string(*version + 1) + " failed: " + done.error());
      // A pragma takes no parameters; the number is our own constant, never outside input.
      std::string set_version = "PRAGMA user_version = " + std::to_string(*version + 1);
      if (auto done = exec_sql(db, set_version.c_str()); !done) return std::unexpected(done.error());
      return true;
    }();
    if (!applied) {
      exec_sql(db, "ROLLBACK");
      return std::unexpected(applied.error());
    }
    if (auto committed = exec_sql(db, "COMMIT"); !committed) {
      exec_sql(db, "ROLLBACK");
      return committed;
    }
    if (!*applied) return {};
  }
}

constexpr char kAccountColumns[] = "id, email, name, password_hash, created_at";

Account account_at(const Statement& row) {
  return Account{row.int64_at(0), row.text_at(1), row.text_at(2), row.text_at(3), row.int64_at(4)};
}

// Runs a query expected to give at most one account.
std::expected<std::optional<Account>, std::string> one_account(Statement& statement) {
  auto row = statement.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::nullopt;
  return account_at(statement);
}

class SqliteStorage final : public Storage {
 public:
  explicit SqliteStorage(Connection db) : db_(std::move(db)) {}

  std::expected<Account, StorageFailure> create_account(const std::string& email, const std::string& name,
                                                        const std::string& password_hash,
                                                        std::int64_t created_at) override {
    auto failed = [](std::string message) {
      return std::unexpected(StorageFailure{CreateAccountError::failed, std::move(message)});
    };
    std::lock_guard lock(mutex_);
    auto insert = Statement::prepare(
        db_.get(),
        "INSERT INTO accounts (email, email_key, name, password_hash, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return failed(insert.error());
    insert->bind(1, email).bind(2, unicode::to_lower(email)).bind(3, name).bind(4, password_hash).bind(5, created_at);
    if (auto done = insert->run(); !done) {
      // email_key is the table's only UNIQUE column (the id is a primary key, reported differently).
      if (insert->error_code() == SQLITE_CONSTRAINT_UNIQUE)
        return std::unexpected(StorageFailure{CreateAccountError::email_taken, "e-mail address already registered"});
      return failed(done.error());
    }
    return Account{sqlite3_last_insert_rowid(db_.get()), email, name, password_hash, created_at};
  }

  std::expected<std::optional<Account>, std::string> find_account_by_email(const std::string& email) override {
    std::lock_guard lock(mutex_);
    auto query =
        Statement::prepare(db_.get(), std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE email_key = ?1");
    if (!query) return std::unexpected(query.error());
    query->bind(1, unicode::to_lower(email));
    return one_account(*query);
  }

  std::expected<std::optional<Account>, std::string> find_account(std::int64_t id) override {
    std::lock_guard lock(mutex_);
    auto query =
        Statement::prepare(db_.get(), std::string("SELECT ") + kAccountColumns + " FROM accounts WHERE id = ?1");
    if (!query) return std::unexpected(query.error());
    query->bind(1, id);
    return one_account(*query);
  }

  std::expected<void, std::string> add_session(const std::string& token_hash, std::int64_t user_id,
                                               std::int64_t created_at) override {
    std::lock_guard lock(mutex_);
    auto insert =
        Statement::prepare(db_.get(), "INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?1, ?2, ?3)");
    if (!insert) return std::unexpected(insert.error());
    insert->bind(1, token_hash).bind(2, user_id).bind(3, created_at);
    return insert->run();
  }

  std::expected<std::optional<std::int64_t>, std::string> session_user(const std::string& token_hash) override {
    std::lock_guard lock(mutex_);
    auto query = Statement::prepare(db_.get(), "SELECT user_id FROM sessions WHERE token_hash = ?1");
    if (!query) return std::unexpected(query.error());
    query->bind(1, token_hash);
    auto row = query->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::nullopt;
    return query->int64_at(0);
  }

  std::expected<Ticket, std::string> create_ticket(std::int64_t user_id, const std::string& subject,
                                                   const std::string& message, std::int64_t created_at) override {
    Ticket ticket{0, user_id, subject, message, "open", created_at};
    std::lock_guard lock(mutex_);
    auto insert = Statement::prepare(
        db_.get(), "INSERT INTO tickets (user_id, subject, message, status, created_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!insert) return std::unexpected(insert.error());
    insert->bind(1, user_id).bind(2, subject).bind(3, message).bind(4, ticket.status).bind(5, created_at);
    if (auto done = insert->run(); !done) return std::unexpected(done.error());
    ticket.id = sqlite3_last_insert_rowid(db_.get());
    return ticket;
  }

  std::expected<std::vector<Ticket>, std::string> list_tickets(std::int64_t user_id) override {
    std::lock_guard lock(mutex_);
    auto query = Statement::prepare(db_.get(),
                                    "SELECT id, user_id, subject, message, status, created_at FROM tickets "
                                    "WHERE user_id = ?1 ORDER BY created_at DESC, id DESC");
    if (!query) return std::unexpected(query.error());
    query->bind(1, user_id);
    std::vector<Ticket> tickets;
    for (;;) {
      auto row = query->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return tickets;
      tickets.push_back(Ticket{query->int64_at(0), query->int64_at(1), query->text_at(2), query->text_at(3),
                               query->text_at(4), query->int64_at(5)});
    }
  }

  std::expected<void, std::string> add_feedback(const FeedbackRecord& record) override {
    std::lock_guard lock(mutex_);
    auto insert =
        Statement::prepare(db_.get(), "INSERT INTO feedback (user_id, record, received_at) VALUES (?1, ?2, ?3)");
    if (!insert) return std::unexpected(insert.error());
    insert->bind(1, record.user_id).bind(2, record.record_json).bind(3, record.received_at);
    return insert->run();
  }

 private:
  std::mutex mutex_;
  Connection db_;  // guarded by mutex_
};

}  // namespace

std::expected<std::unique_ptr<Storage>, std::string> open_sqlite_storage(const std::filesystem::path& file) {
  // Absolute, so that SQLite, which accepts URI filenames, can never read a relative "file:..." name as one.
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(file, error);
  if (error) return std::unexpected("cannot resolve " + file.string() + ": " + error.message());
  if (auto created = create_private_file(path); !created) return std::unexpected(created.error());

  sqlite3* raw = nullptr;
  // No SQLITE_OPEN_CREATE: the file exists by now, with the mode chosen above.
  int code = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW,
                             nullptr);
  Connection db(raw);
  if (code != SQLITE_OK)
    return std::unexpected("cannot open " + path.string() + ": " +
                           (raw != nullptr ? sqlite3_errmsg(raw) : "out of memory"));
  if (auto configured = configure(db.get()); !configured)
    return std::unexpected(path.string() + ": " + configured.error());
  if (auto migrated = migrate(db.get()); !migrated) return std::unexpected(path.string() + ": " + migrated.error());
  return std::make_unique<SqliteStorage>(std::move(db));
}

}  // namespace sayvo::server
