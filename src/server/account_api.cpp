/*
 * Executes one GraphQL request against the account store. execute checks the JSON body, parses the
 * document and allows at most one login or register per request. It then resolves each top-level
 * field in order into a "data" object, stopping at the first error. resolve_root_field sends each
 * root field to the login, register or me resolver. The resolvers read arguments through
 * check_arguments and string_argument and return only the requested subfields. A Context bundles
 * the storage, parsed operation, variables and bearer token for them. Login and register both end
 * in open_session, which stores the hash of a fresh token and returns the token with the user.
 */
#include "server/account_api.h"

#include <initializer_list>

#include "core/clock.h"
#include "core/unicode.h"
#include "server/account_rules.h"
#include "server/credentials.h"
#include "server/graphql_parser.h"
#include "server/service_log.h"
#include "server/session_auth.h"

namespace sayvo::server {
namespace {

using graphql::Field;
using FieldResult = std::expected<OrderedJson, std::string>;

// Returned for an unknown address and for a wrong password alike, so the reply does not reveal
// which of the two failed.
constexpr char kBadCredentials[] = "Invalid email or password";
// Stands in for storage and hashing failures; their detail goes only to service_log.
constexpr char kInternalError[] = "The service could not complete the request. Please try again.";

// Every member is a reference borrowed from execute's frame, so a Context must not outlive that
// call.
struct Context {
  Storage& storage;
  const graphql::Operation& operation;
  const Json& variables;
  const std::optional<std::string>& token;
};

// Fails on the first argument whose name is not in `allowed`; with an empty list, as for me, any
// argument is an error. Example: login(email: ..., code: ...) fails on "code".
std::expected<void, std::string> check_arguments(const Field& field, std::initializer_list<std::string_view> allowed) {
  for (const graphql::Argument& argument : field.arguments) {
    bool known = false;
    for (std::string_view name : allowed) known = known || argument.name == name;
    if (!known) return std::unexpected("Unknown argument \"" + argument.name + "\" on field \"" + field.name + "\".");
  }
  return {};
}

// Only the first argument with this name is read. A $variable reference must be declared by the
// operation and present in the request's variables, and the final value must be a JSON string.
std::expected<std::string, std::string> string_argument(const Context& context, const Field& field,
                                                        std::string_view name) {
  for (const graphql::Argument& argument : field.arguments) {
    if (argument.name != name) continue;
    const Json* value = &argument.value.literal;
    if (argument.value.variable) {
      const std::string& variable = *argument.value.variable;
      bool declared = false;
      for (const auto& definition : context.operation.variables) declared = declared || definition.name == variable;
      if (!declared) return std::unexpected("Variable \"$" + variable + "\" is not defined.");
      auto found = context.variables.find(variable);
      if (found == context.variables.end())
        return std::unexpected("Variable \"$" + variable + "\" of required type \"String!\" was not provided.");
      // From here on the value comes from the request's variables object instead of the literal.
      value = &*found;
    }
    if (!value->is_string())
      return std::unexpected("Argument \"" + std::string(name) + "\" on field \"" + field.name +
                             "\" must be a string.");
    return value->get<std::string>();
  }
  // Reached when no argument has this name, so every argument read through here is required.
  return std::unexpected("Field \"" + field.name + "\" argument \"" + std::string(name) + "\" is required.");
}

// An object-typed field needs braces: `{ me }` without a subfield selection is rejected.
std::expected<void, std::string> require_subfields(const Field& field, std::string_view type) {
  if (field.selections.empty())
    return std::unexpected("Field \"" + field.name + "\" of type \"" + std::string(type) +
                           "\" must have a selection of subfields.");
  return {};
}

// Writes each requested subfield under its alias and sends the id as a decimal string. An unknown
// subfield fails the whole projection.
FieldResult project_user(const Field& field, const Account& account) {
  if (auto ok = require_subfields(field, "User"); !ok) return std::unexpected(ok.error());
  OrderedJson user = OrderedJson::object();
  for (const Field& sub : field.selections) {
    if (sub.name == "id")
      user[sub.alias] = std::to_string(account.id);
    else if (sub.name == "email")
      user[sub.alias] = account.email;
    else if (sub.name == "name")
      user[sub.alias] = account.name;
    else if (sub.name == "__typename")
      user[sub.alias] = "User";
    else
      return std::unexpected("Cannot query field \"" + sub.name + "\" on type \"User\".");
  }
  return user;
}

// Same pattern as project_user: token is the plain token just issued, and user is handed to
// project_user with that subfield's own selection.
FieldResult project_session(const Field& field, const std::string& token, const Account& account) {
  if (auto ok = require_subfields(field, "AuthPayload"); !ok) return std::unexpected(ok.error());
  OrderedJson payload = OrderedJson::object();
  for (const Field& sub : field.selections) {
    if (sub.name == "token") {
      payload[sub.alias] = token;
    } else if (sub.name == "user") {
      auto user = project_user(sub, account);
      if (!user) return user;
      payload[sub.alias] = std::move(*user);
    } else if (sub.name == "__typename") {
      payload[sub.alias] = "AuthPayload";
    } else {
      return std::unexpected("Cannot query field \"" + sub.name + "\" on type \"AuthPayload\".");
    }
  }
  return payload;
}

FieldResult open_session(const Context& context, const Field& field, const Account& account) {
  // Storage receives only token_hash(token); the plain token goes back to the client in the
  // payload.
  std::string token = new_session_token();
  // When the session cannot be stored, no token is returned, so the client never holds a token
  // without a stored session.
  if (auto added = context.storage.add_session(token_hash(token), account.id, unix_seconds_now()); !added) {
    service_log("storage error (add session): " + added.error());
    return std::unexpected(kInternalError);
  }
  return project_session(field, token, account);
}

// A hash to verify against when the address is unknown, so that a wrong address costs as long as a wrong password.
const std::string& decoy_hash() {
  // Computed on the first call only and reused by every later login with an unknown address.
  static const std::string hash = hash_password("sayvo decoy password").value_or("");
  return hash;
}

FieldResult resolve_login(const Context& context, const Field& field) {
  if (auto ok = check_arguments(field, {"email", "password"}); !ok) return std::unexpected(ok.error());
  auto email = string_argument(context, field, "email");
  if (!email) return std::unexpected(email.error());
  auto password = string_argument(context, field, "password");
  if (!password) return std::unexpected(password.error());
  // A blank email after trimming, or an empty password, fails before any lookup or hashing; the
  // password itself is never trimmed.
  if (unicode::trim(*email).empty() || password->empty())
    return std::unexpected("Please enter your email and password.");

  // The lookup uses the trimmed address; no case folding happens here.
  auto account = context.storage.find_account_by_email(std::string(unicode::trim(*email)));
  // A storage failure arrives as an error, while "no such account" arrives as an empty optional
  // and is handled next.
  if (!account) {
    service_log("storage error (find account): " + account.error());
    return std::unexpected(kInternalError);
  }
  if (!*account) {
    // The result is ignored; the call exists only for its cost.
    verify_password(*password, decoy_hash());
    return std::unexpected(kBadCredentials);
  }
  if (!verify_password(*password, (*account)->password_hash)) return std::unexpected(kBadCredentials);
  return open_session(context, field, **account);
}

FieldResult resolve_register(const Context& context, const Field& field) {
  if (auto ok = check_arguments(field, {"email", "name", "password"}); !ok) return std::unexpected(ok.error());
  auto raw_email = string_argument(context, field, "email");
  if (!raw_email) return std::unexpected(raw_email.error());
  auto raw_name = string_argument(context, field, "name");
  if (!raw_name) return std::unexpected(raw_name.error());
  auto password = string_argument(context, field, "password");
  if (!password) return std::unexpected(password.error());

  // The check order decides which message the user sees: name first, then email, then password.
  auto name = checked_name(*raw_name);
  if (!name) return std::unexpected(name.error());
  auto email = checked_email(*raw_email);
  if (!email) return std::unexpected(email.error());
  if (auto ok = checked_new_password(*password); !ok) return std::unexpected(ok.error());

  auto hash = hash_password(*password);
  if (!hash) {
    service_log("password hash failed: " + hash.error());
    return std::unexpected(kInternalError);
  }
  // Stores the normalized name and email returned by the checks, not the raw arguments. A taken
  // address is reported to the user; other failures go to the log.
  auto account = context.storage.create_account(*email, *name, *hash, unix_seconds_now());
  if (!account) {
    if (account.error().kind == CreateAccountError::email_taken)
      return std::unexpected("An account with this email already exists.");
    service_log("storage error (create account): " + account.error().message);
    return std::unexpected(kInternalError);
  }
  return open_session(context, field, *account);
}

FieldResult resolve_me(const Context& context, const Field& field) {
  // me accepts no arguments.
  if (auto ok = check_arguments(field, {}); !ok) return std::unexpected(ok.error());
  // The selection is checked even when there is nobody to show, so a bad document is an error either way.
  if (auto shape = project_user(field, Account{}); !shape) return shape;
  // Without a bearer token, me resolves to null rather than to an error.
  if (!context.token) return OrderedJson(nullptr);
  // A token with no matching session also gives null below; only a storage failure becomes an
  // error.
  auto account = account_for_token(context.storage, *context.token);
  if (!account) {
    service_log("storage error (session): " + account.error());
    return std::unexpected(kInternalError);
  }
  if (!*account) return OrderedJson(nullptr);
  return project_user(field, **account);
}

// Holds one of the hashing places for the life of a request.
class HashingTurn {
 public:
  // acquire blocks until a place is free, and the destructor releases it. The place is therefore
  // held until execute returns, early returns included.
  explicit HashingTurn(std::counting_semaphore<64>& places) : places_(places) { places_.acquire(); }
  ~HashingTurn() { places_.release(); }
  HashingTurn(const HashingTurn&) = delete;
  HashingTurn& operator=(const HashingTurn&) = delete;

 private:
  std::counting_semaphore<64>& places_;
};

// login and register exist only on Mutation, me only on Query, and __typename on both. Example: a
// query asking for login gets "Cannot query field \"login\" on type \"Query\"."
FieldResult resolve_root_field(const Context& context, const Field& field) {
  bool mutation = context.operation.type == graphql::OperationType::mutation;
  if (field.name == "__typename") return OrderedJson(mutation ? "Mutation" : "Query");
  if (mutation && field.name == "login") return resolve_login(context, field);
  if (mutation && field.name == "register") return resolve_register(context, field);
  if (!mutation && field.name == "me") return resolve_me(context, field);
  return std::unexpected("Cannot query field \"" + field.name + "\" on type \"" +
                         std::string(mutation ? "Mutation" : "Query") + "\".");
}

}  // namespace

// Produces {"errors": [{"message": message}]} with no "data" member.
OrderedJson graphql_error(const std::string& message) {
  return OrderedJson{{"errors", OrderedJson::array({OrderedJson{{"message", message}}})}};
}

OrderedJson AccountApi::execute(const Json& request, const std::optional<std::string>& token) {
  if (!request.is_object() || !request.contains("query") || !request["query"].is_string())
    return graphql_error("The request must be a JSON object with a \"query\" string.");
  // A missing or null "variables" falls back to this shared empty object, so string_argument
  // always has an object to search.
  static const Json kNoVariables = Json::object();
  const Json* variables = &kNoVariables;
  if (auto found = request.find("variables"); found != request.end() && !found->is_null()) {
    if (!found->is_object()) return graphql_error("\"variables\" must be a JSON object.");
    variables = &*found;
  }
  auto operation = graphql::parse_document(request["query"].get<std::string>());
  if (!operation) return graphql_error(operation.error());

  // Each sign-in costs a deliberately expensive hash: one per request, so a document cannot multiply them.
  int sign_ins = 0;
  // The field name is compared, not the alias, so aliased copies count too, and this check runs
  // for queries as well as mutations.
  for (const Field& field : operation->selections) sign_ins += field.name == "login" || field.name == "register";
  if (sign_ins > 1) return graphql_error("Only one login or register is accepted per request.");

  std::optional<HashingTurn> turn;
  // Only a request that contains a sign-in waits for a hashing place; me and __typename run
  // without one.
  if (sign_ins == 1) turn.emplace(hashing_);
  Context context{storage_, *operation, *variables, token};
  OrderedJson data = OrderedJson::object();
  // Fields resolve in document order; a failure discards the data built so far and returns only
  // the error.
  for (const Field& field : operation->selections) {
    auto value = resolve_root_field(context, field);
    if (!value) return graphql_error(value.error());
    data[field.alias] = std::move(*value);
  }
  return OrderedJson{{"data", std::move(data)}};
}

}  // namespace sayvo::server
