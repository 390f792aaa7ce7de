#pragma once
// Tickets and feedback of the signed-in user. Each user sees only their own tickets. Thread-safe.

#include <string>

#include "server/api_reply.h"
#include "server/storage.h"

namespace sayvo::server {

class AdminApi {
 public:
  explicit AdminApi(Storage& storage) : storage_(storage) {}

  // {"tickets": [{"id", "subject", "message", "status", "created_at"}, …]}, newest first.
  ApiReply list_tickets(const Account& account);
  // Body {"subject", "message"}: the created ticket.
  ApiReply create_ticket(const Account& account, const Json& body);
  // Body: the app's feedback record {"app", "at", "comment", "rating", "tags", "version"}.
  ApiReply add_feedback(const Account& account, const Json& body);

 private:
  Storage& storage_;
};

}  // namespace sayvo::server
