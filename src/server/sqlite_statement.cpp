/*
 * Wraps SQLite prepared statements so that a failed bind is reported by the next step(), results
 * come back as std::expected carrying SQLite's message, and the handle is finalized on
 * destruction.
 */
#include "server/sqlite_statement.h"

#include <sqlite3.h>

#include <utility>

namespace sayvo::server {

std::string sqlite_error(sqlite3* db, std::string_view what) { return std::string(what) + ": " + sqlite3_errmsg(db); }

std::expected<void, std::string> exec_sql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
  std::string error = message != nullptr ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    // sqlite3_finalize does nothing on a null handle, which is what a failed prepare leaves.
    sqlite3_finalize(statement);
    return std::unexpected(sqlite_error(db, "prepare failed"));
  }
  return Statement(db, statement);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)), error_code_(other.error_code_) {}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::int64_t value) {
  int code = sqlite3_bind_int64(statement_, index, value);
  // Only the first bind failure is kept, so step reports the earliest cause.
  if (code != SQLITE_OK && error_code_ == 0) error_code_ = code;
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // An empty view may have a null data(), which SQLite would bind as NULL rather than as "".
  const char* text = value.data() != nullptr ? value.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view may end before step runs.
  int code = sqlite3_bind_text64(statement_, index, text, value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (code != SQLITE_OK && error_code_ == 0) error_code_ = code;
  return *this;
}

std::expected<bool, std::string> Statement::step() {
  // A pending bind failure stops step before SQLite runs the statement.
  if (error_code_ != 0) return std::unexpected(std::string("bind failed: ") + sqlite3_errstr(error_code_));
  int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // Stored so that error_code() lets callers tell a unique-key clash from other failures.
  error_code_ = sqlite3_extended_errcode(db_);
  return std::unexpected(sqlite_error(db_, "step failed"));
}

std::expected<void, std::string> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

std::int64_t Statement::int64_at(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::text_at(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  // A NULL column reads as an empty string; the byte count keeps any embedded zero bytes.
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

}  // namespace sayvo::server
