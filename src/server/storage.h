#pragma once
// What the service keeps: accounts, sessions, tickets and feedback, behind one interface (SQLite today; a team
// that outgrows one machine can put another database behind the same calls). Every call is thread-safe and may
// block briefly on disk. Errors are plain texts for the log; callers answer the client with their own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sayvo::server {

struct Account {
  std::int64_t id = 0;
  std::string email;  // as registered (trimmed)
  std::string name;
  std::string password_hash;    // Argon2id string; never the password
  std::int64_t created_at = 0;  // Unix seconds
};

struct Ticket {
  std::int64_t id = 0;
  std::int64_t user_id = 0;
  std::string subject;
  std::string message;
  std::string status = "open";  // "open", "in_progress", "resolved", "closed"
  std::int64_t created_at = 0;
};

struct FeedbackRecord {
  std::int64_t user_id = 0;
  std::string record_json;  // the record as the app sent it, compact JSON
  std::int64_t received_at = 0;
};

enum class CreateAccountError { email_taken, failed };

struct StorageFailure {
  CreateAccountError kind = CreateAccountError::failed;
  std::string message;
};

class Storage {
 public:
  virtual ~Storage() = default;

  // E-mail addresses are unique ignoring case (full Unicode lower-casing).
  virtual std::expected<Account, StorageFailure> create_account(const std::string& email, const std::string& name,
                                                                const std::string& password_hash,
                                                                std::int64_t created_at) = 0;
  virtual std::expected<std::optional<Account>, std::string> find_account_by_email(const std::string& email) = 0;
  virtual std::expected<std::optional<Account>, std::string> find_account(std::int64_t id) = 0;

  // Sessions are kept by the hash of their token only.
  virtual std::expected<void, std::string> add_session(const std::string& token_hash, std::int64_t user_id,
                                                       std::int64_t created_at) = 0;
  virtual std::expected<std::optional<std::int64_t>, std::string> session_user(const std::string& token_hash) = 0;

  virtual std::expected<Ticket, std::string> create_ticket(std::int64_t user_id, const std::string& subject,
                                                           const std::string& message, std::int64_t created_at) = 0;
  // The user's own tickets, newest first.
  virtual std::expected<std::vector<Ticket>, std::string> list_tickets(std::int64_t user_id) = 0;

  virtual std::expected<void, std::string> add_feedback(const FeedbackRecord& record) = 0;
};

// Opens (creating when missing, mode 0600) the database file in WAL mode and brings its schema up to the current
// version with forward migrations. A file from a newer service is refused.
std::expected<std::unique_ptr<Storage>, std::string> open_sqlite_storage(const std::filesystem::path& file);

}  // namespace sayvo::server
