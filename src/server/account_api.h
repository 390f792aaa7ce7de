#pragma once
// The account GraphQL API: login, register, the current user and the health document "{ __typename }".
// Every answer is a GraphQL document: {"data": …} or {"errors": [{"message": …}]}. Error texts are worded for
// the sign-in page, which recognises "Invalid email or password" and "already" in them. Thread-safe.

#include <algorithm>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>

#include "core/json.h"
#include "server/storage.h"

namespace sayvo::server {

class AccountApi {
 public:
  explicit AccountApi(Storage& storage)
      : storage_(storage), hashing_(std::clamp<std::ptrdiff_t>(std::thread::hardware_concurrency(), 1, 64)) {}

  // `request` is the parsed POST body ({"query", "variables", "operationName"}); `token` the bearer token, if any.
  OrderedJson execute(const Json& request, const std::optional<std::string>& token);

 private:
  Storage& storage_;
  // Password hashes take 64 MiB and a core each: at most one per core at a time, the rest wait their turn.
  std::counting_semaphore<64> hashing_;
};

// A GraphQL error document with one message.
OrderedJson graphql_error(const std::string& message);

}  // namespace sayvo::server
