/*
 * Builds the HTTP requests for GraphQL, the admin API and the health probe, sends them through
 * http_fetch, and turns each outcome into parsed JSON or a message text. gql checks in order:
 * transport failures, unparseable bodies, GraphQL errors and HTTP error statuses, and only then
 * returns the "data" member. admin_api_get and admin_api_post share one helper that treats any
 * status of 400 or above as a failure. open_url checks the scheme before passing the address to
 * the platform opener.
 */
#include "service/service_client.h"

#include "core/endpoints.h"
#include "core/event_log.h"
#include "core/http_client.h"
#include "core/session_token.h"

namespace sayvo::service {
namespace {

std::expected<Json, std::string> admin_api_call(const std::string& method, const std::string& path,
                                                const std::string& token, const Json* body,
                                                std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = method;
  request.url = trim_trailing_slashes(admin_api_url()) + path;
  request.timeout = timeout;
  // The header is added only when authorization_header yields one for the token.
  if (auto authorization = authorization_header(token)) request.headers.push_back(*authorization);
  if (body != nullptr) {
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = to_compact(*body);
  }
  HttpResult reply = http_fetch(request);
  if (!reply) return std::unexpected("admin API request failed: " + reply.error().message);
  if (reply->status >= 400)
    return std::unexpected("admin API request failed: " + describe_status(request.url, reply->status));
  auto parsed = parse_reply(reply->body);
  if (!parsed) return std::unexpected("bad admin response: " + parsed.error());
  return parsed;
}

}  // namespace

std::expected<Json, std::string> gql(const std::string& document, const Json& variables,
                                     const std::optional<std::string>& token, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = api_url();
  request.timeout = timeout;
  request.headers.push_back({"Content-Type", "application/json"});
  if (auto authorization = authorization_header(token)) request.headers.push_back(*authorization);
  OrderedJson body = {{"query", document}, {"variables", variables}};
  request.body = to_compact(body);

  HttpResult reply = http_fetch(request);
  // An oversized reply is reported as a bad server response rather than a connection problem, and
  // it is not logged.
  if (!reply && reply.error().kind == HttpError::Kind::response_too_large)
    return std::unexpected("invalid server response: " + reply.error().message);
  if (!reply) {
    log_event("gql transport error: " + reply.error().message);
    return std::unexpected(kNetworkError);
  }
  auto document_json = parse_reply(reply->body);
  // The prefix of an unparseable body depends on the status: a 502 with an HTML page gives "server
  // error: …", and a 200 with one gives "invalid server response: …".
  if (!document_json)
    return std::unexpected((reply->status >= 400 ? "server error: " : "invalid server response: ") +
                           document_json.error());
  const Json& answer = *document_json;
  if (answer.is_object()) {
    auto errors = answer.find("errors");
    // GraphQL errors are checked before the status, so a 400 carrying {"errors":[{"message":"bad
    // password"}]} returns "bad password". Only the first error is read, and without a string
    // message the result is "request failed".
    if (errors != answer.end() && errors->is_array() && !errors->empty()) {
      const Json& first = errors->front();
      if (first.is_object()) {
        auto message = first.find("message");
        if (message != first.end() && message->is_string()) return std::unexpected(message->get<std::string>());
      }
      return std::unexpected("request failed");
    }
  }
  // A failed exchange never passes for data, whatever JSON came with it (a gateway's page, "me": null).
  if (reply->status >= 400) return std::unexpected("server error: " + describe_status(request.url, reply->status));
  if (answer.is_object()) {
    auto data = answer.find("data");
    // The member is returned as it is, even when null; a reply without "data", or one that is not
    // an object, gives null.
    if (data != answer.end()) return *data;
  }
  return Json(nullptr);
}

std::expected<Json, std::string> admin_api_get(const std::string& path, const std::string& token,
                                               std::chrono::milliseconds timeout) {
  return admin_api_call("GET", path, token, nullptr, timeout);
}

std::expected<Json, std::string> admin_api_post(const std::string& path, const std::string& token, const Json& body,
                                                std::chrono::milliseconds timeout) {
  return admin_api_call("POST", path, token, &body, timeout);
}

bool server_health(const std::string& url, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.method = "POST";
  request.url = trim_trailing_slashes(url) + "/api/graphql";
  request.timeout = timeout;
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = R"({"query":"{ __typename }"})";
  HttpResult reply = http_fetch(request);
  // A 4xx still means something answered, so it counts as reachable.
  return reply && reply->status < 500;
}

std::expected<void, std::string> open_url(platform::Opener& opener, const std::string& url) {
  const std::string settings = opener.settings_url_prefix();
  // An empty prefix is excluded, because every URL starts with the empty string and would
  // otherwise pass.
  const bool settings_address = !settings.empty() && url.starts_with(settings);
  if (!url.starts_with("https://") && !url.starts_with("http://") && !settings_address)
    return std::unexpected("blocked url scheme");
  return opener.open_external(url);
}

}  // namespace sayvo::service
