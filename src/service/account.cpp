/*
 * Carries out session changes over GraphQL and the shared account record. Sign-in and registration
 * send the trimmed address and name, then hand the reply's payload to apply_session, which checks
 * the token and stores token and user under the record's lock. Sign-out and the session check also
 * change the record under that lock and build the dashboard JSON there; persisting and emitting
 * "session-changed" happen in announce, after the lock is released. refresh_session reads the
 * token under one lock, queries "me" unlocked, then locks again and applies the answer only if the
 * token is still the same.
 */
#include "service/account.h"

#include "core/session_token.h"
#include "core/unicode.h"
#include "platform/shell.h"
#include "service/service_client.h"
#include "store/dashboard.h"

namespace sayvo::service {
namespace {

// Gives an empty string when the value is not an object, the key is absent or the member is not a
// string, so a missing or malformed user yields empty fields rather than a failure.
std::string string_member(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

UserRec user_from(const Json& user) {
  return UserRec{string_member(user, "id"), string_member(user, "email"), string_member(user, "name")};
}

// A missing member gives null, which apply_session's token check turns into "no token returned".
Json member_or_null(const Json& data, const char* key) {
  if (!data.is_object()) return nullptr;
  auto found = data.find(key);
  return found != data.end() ? *found : Json(nullptr);
}

// The dashboard built under the lock is what is saved, announced and answered.
Json announce(const SessionContext& context, Json dashboard) {
  // Every caller has released the store lock before this, so persisting and emitting never run
  // while the record is held.
  context.account.persist();
  context.shell.emit("session-changed", dashboard);
  return dashboard;
}

}  // namespace

std::expected<Json, std::string> sign_in(const SessionContext& context, const std::string& email,
                                         const std::string& password) {
  Json variables = {{"e", std::string(unicode::trim(email))}, {"p", password}};
  auto data = gql(kLoginDocument, variables, std::nullopt, context.timeouts.graphql);
  if (!data) return std::unexpected(data.error());
  // A reply without "login", or with "login": null, reaches apply_session as null and fails there
  // without touching the record.
  return apply_session(context, member_or_null(*data, "login"));
}

std::expected<Json, std::string> register_account(const SessionContext& context, const std::string& name,
                                                  const std::string& email, const std::string& password) {
  Json variables = {{"e", std::string(unicode::trim(email))}, {"n", std::string(unicode::trim(name))}, {"p", password}};
  auto data = gql(kRegisterDocument, variables, std::nullopt, context.timeouts.graphql);
  if (!data) return std::unexpected(data.error());
  return apply_session(context, member_or_null(*data, "register"));
}

std::expected<Json, std::string> sign_out(const SessionContext& context) {
  Json dashboard;
  {
    auto store = context.account.record().lock();
    // A poisoned lock fails the sign-out before anything is cleared, persisted or announced.
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->token.reset();
    store->user.reset();
    dashboard = dashboard_value(*store);
  }
  return announce(context, std::move(dashboard));
}

std::expected<Json, std::string> refresh_session(const SessionContext& context) {
  std::optional<std::string> token;
  {
    auto store = context.account.record().lock();
    // Poisoning is not an error here: like every failure in this check, it answers with the
    // current snapshot.
    if (store.poisoned()) return dashboard_snapshot(context.account);
    token = store->token;
  }
  // Signed out: there is nothing to check, so no request is sent.
  if (!token) return dashboard_snapshot(context.account);
  // Offline or refused by a broken reply: keep the stored session.
  auto data = gql(kMeDocument, Json::object(), token, context.timeouts.graphql);
  if (!data) return dashboard_snapshot(context.account);

  // Only an explicit "me": null is a refusal; a reply without "me" (a proxy's page, "data": null) says nothing.
  if (!data->is_object() || !data->contains("me")) return dashboard_snapshot(context.account);
  Json dashboard;
  {
    auto store = context.account.record().lock();
    if (store.poisoned()) return dashboard_snapshot(context.account);
    // The user signed in again while this check was on its way: its answer is about a session that is gone.
    if (store->token != token) return dashboard_value(*store);
    Json me = member_or_null(*data, "me");
    // {"me": {...}} refreshes the stored user, while {"me": null} clears both token and user,
    // which signs the session out.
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

std::expected<Json, std::string> apply_session(const SessionContext& context, const Json& payload) {
  Json token = member_or_null(payload, "token");
  if (!token.is_string()) return std::unexpected("no token returned");
  // Both checks run before locking, so a rejected payload leaves the stored session as it was.
  if (!is_valid_session_token(token.get_ref<const std::string&>())) return std::unexpected("invalid token returned");
  UserRec user = user_from(member_or_null(payload, "user"));
  Json dashboard;
  {
    auto store = context.account.record().lock();
    if (store.poisoned()) return std::unexpected("store lock poisoned");
    store->token = token.get<std::string>();
    store->user = std::move(user);
    dashboard = dashboard_value(*store);
  }
  return announce(context, std::move(dashboard));
}

}  // namespace sayvo::service
