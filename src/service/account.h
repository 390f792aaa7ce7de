#pragma once
// The sign-in session: sign-in, registration, sign-out and the session check. Each answers with the dashboard
// object and announces a change with "session-changed".

#include <expected>
#include <string>

#include "app/command_table.h"
#include "core/json.h"

namespace sayvo::service {

constexpr char kLoginDocument[] =
    "mutation($e:String!,$p:String!){ login(email:$e,password:$p){ token user{ id email name } } }";
constexpr char kRegisterDocument[] =
    "mutation($e:String!,$n:String!,$p:String!){ register(email:$e,name:$n,password:$p){ token user{ id email name } } }";
constexpr char kMeDocument[] = "{ me { id email name } }";

// Stores the session payload's token and user, persists, emits "session-changed"; "no token returned" when the
// payload has no string token.
std::expected<Json, std::string> apply_session(CommandContext& context, const Json& payload);

void register_account_commands(CommandTable& table);

}  // namespace sayvo::service
