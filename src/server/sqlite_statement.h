#pragma once
// A prepared SQLite statement that finalizes itself. Values only ever reach SQL as bound parameters. Used by one
// thread at a time (the connection's lock holder) and never outlives its connection.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace sayvo::server {

class Statement {
 public:
  static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);

  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters count from 1. A failed bind is remembered and reported by the next step().
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view value);

  // True when a row is ready, false when the statement has finished.
  std::expected<bool, std::string> step();
  // Steps to the end, ignoring any rows.
  std::expected<void, std::string> run();
  // SQLite's extended result code of the last failure (SQLITE_CONSTRAINT_UNIQUE, ...), 0 before any.
  int error_code() const { return error_code_; }

  // Columns count from 0 and are read only while step() has a row.
  std::int64_t int64_at(int column) const;
  std::string text_at(int column) const;

 private:
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

  sqlite3* db_;
  sqlite3_stmt* statement_;
  int error_code_ = 0;
};

// "<what>: <SQLite's message for the connection's last error>".
std::string sqlite_error(sqlite3* db, std::string_view what);

// Runs SQL text that carries no values: the service's own schema scripts and pragmas.
std::expected<void, std::string> exec_sql(sqlite3* db, const char* sql);

}  // namespace sayvo::server
