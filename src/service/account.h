#pragma once
// The sign-in session: sign-in, registration, sign-out and the session check. Each answers with the dashboard
// object and announces a change with "session-changed".

#include <expected>
#include <string>

#include "core/json.h"
#include "service/timeouts.h"
#include "store/account_store.h"

namespace sayvo::platform {
class Shell;
}

namespace sayvo::service {

constexpr char kLoginDocument[] =
    "mutation($e:String!,$p:String!){ login(email:$e,password:$p){ token user{ id email name } } }";
constexpr char kRegisterDocument[] =
    "mutation($e:String!,$n:String!,$p:String!){ register(email:$e,name:$n,password:$p){ token user{ id email name } } "
    "}";
constexpr char kMeDocument[] = "{ me { id email name } }";

// What a session change touches: the record it changes, the shell it announces the change on, the time limits.
struct SessionContext {
  platform::Shell& shell;
  AccountStore& account;
  const ServiceTimeouts& timeouts;
};

// The password goes exactly as typed; only the address and name are trimmed.
std::expected<Json, std::string> sign_in(const SessionContext& context, const std::string& email,
                                         const std::string& password);
std::expected<Json, std::string> register_account(const SessionContext& context, const std::string& name,
                                                  const std::string& email, const std::string& password);
std::expected<Json, std::string> sign_out(const SessionContext& context);
// Offline or answered by a broken reply, the stored session stays.
std::expected<Json, std::string> refresh_session(const SessionContext& context);

// Stores the session payload's token and user, persists, emits "session-changed"; "no token returned" when the
// payload has no string token, "invalid token returned" when it is not a valid one (session_token.h), and then
// nothing is stored.
std::expected<Json, std::string> apply_session(const SessionContext& context, const Json& payload);

}  // namespace sayvo::service
