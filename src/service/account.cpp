#include "service/account.h"

#include "app/app_state.h"
#include "core/unicode.h"
#include "platform/shell.h"
#include "service/dashboard.h"
#include "service/service_client.h"

namespace sayvo::service {
namespace {

std::string string_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

UserRec user_from(const Json& user) {
  return UserRec{string_member(user, "id"), string_member(user, "email"), string_member(user, "name")};
}

Json member_or_null(const Json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto found = data.find(key);
  return found != data.end() ? *found : Json(nullptr);
}

// The dashboard built under the lock is what is saved, announced and answered.
Json announce(CommandContext& context, Json dashboard) {
  persist(context.state);
  context.shell.emit("session-changed", dashboard);
  return dashboard;
}

CommandResult auth_login(CommandContext& context, const CommandArgs& args) {
  auto email = args.string("email");
  if (!email) return std::unexpected(email.error());
  auto password = args.string("password");
  if (!password) return std::unexpected(password.error());
  // The password goes exactly as typed; only the address is trimmed.
  Json variables = {{"e", std::string(unicode::trim(*email))}, {"p", *password}};
  auto data = gql(kLoginDocument, variables, std::nullopt, context.state.service_timeouts.graphql);
  if (!data) return std::unexpected(data.error());
  return apply_session(context, member_or_null(*data, "login"));
}

CommandResult auth_register(CommandContext& context, const CommandArgs& args) {
  auto name = args.string("name");
  if (!name) return std::unexpected(name.error());
  auto email = args.string("email");
  if (!email) return std::unexpected(email.error());
  auto password = args.string("password");
  if (!password) return std::unexpected(password.error());
  Json variables = {{"e", std::string(unicode::trim(*email))},
                    {"n", std::string(unicode::trim(*name))},
                    {"p", *password}};
  auto data = gql(kRegisterDocument, variables, std::nullopt, context.state.service_timeouts.graphql);
  if (!data) return std::unexpected(data.error());
  return apply_session(context, member_or_null(*data, "register"));
}

CommandResult auth_logout(CommandContext& context, const CommandArgs&) {
  Json dashboard;
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->token.reset();
    store->user.reset();
    dashboard = dashboard_value(*store);
  }
  return announce(context, std::move(dashboard));
}

CommandResult refresh_me(CommandContext& context, const CommandArgs&) {
  std::optional<std::string> token;
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return dashboard_snapshot(context.state);
    token = store->token;
  }
  if (!token) return dashboard_snapshot(context.state);
  // Offline or refused by a broken reply: keep the stored session.
  auto data = gql(kMeDocument, Json::object(), token, context.state.service_timeouts.graphql);
  if (!data) return dashboard_snapshot(context.state);

  Json dashboard;
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return dashboard_snapshot(context.state);
    Json me = member_or_null(*data, "me");
    if (!me.is_null()) {
      store->user = user_from(me);
    } else {
      store->token.reset();
      store->user.reset();
    }
    dashboard = dashboard_value(*store);
  }
  return announce(context, std::move(dashboard));
}

}  // namespace

std::expected<Json, std::string> apply_session(CommandContext& context, const Json& payload) {
  Json token = member_or_null(payload, "token");
  if (!token.is_string()) return std::unexpected("no token returned");
  UserRec user = user_from(member_or_null(payload, "user"));
  Json dashboard;
  {
    auto store = context.state.store->lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->token = token.get<std::string>();
    store->user = std::move(user);
    dashboard = dashboard_value(*store);
  }
  return announce(context, std::move(dashboard));
}

void register_account_commands(CommandTable& table) {
  table.add("auth_login", auth_login);
  table.add("auth_register", auth_register);
  table.add("auth_logout", auth_logout);
  table.add("refresh_me", refresh_me);
}

}  // namespace sayvo::service
