// GraphQL, admin API, health probe and URL opening against a loopback server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/http_client.h"
#include "core/session_token.h"
#include "service/service_client.h"
#include "support/command_fixture.h"

namespace sayvo::service {
namespace {

using testing::CannedReply;
using namespace std::chrono_literals;

// Each test runs the service calls against the fixture's loopback server and reads back its
// recorded requests and log.
class ServiceClient : public testing::CommandFixture {};

// nested_arrays(3) is "[[[]]]": depth opening brackets followed by as many closing ones.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }
// A reply just past the client's cap on response bodies.
std::string oversized_reply() { return R"({"data":")" + std::string(kMaxResponseBytes, 'x') + R"("})"; }

TEST_F(ServiceClient, GraphqlReplyRules) {
  struct Case {
    int status;
    std::string body;
    std::optional<Json> data;  // expected success
    const char* error_prefix;  // or expected error (prefix)
  };
  // Each case gives either the data expected on success or the prefix of the expected error. An
  // empty errors array is not an error, and a body without data yields null. A status other than
  // 2xx fails even when data is present, and a 401 with errors reports their message. An error
  // entry without a string message gives "request failed", even next to data.
  const Case cases[] = {
      {200, R"({"data":{"me":{"id":"1"}}})", Json{{"me", {{"id", "1"}}}}, nullptr},
      {200, R"({"errors":[],"data":{"ok":true}})", Json{{"ok", true}}, nullptr},
      {200, "{}", Json(nullptr), nullptr},
      {200, "<html>", std::nullopt, "invalid server response: "},
      {401, R"({"errors":[{"message":"Unauthorized"}]})", std::nullopt, "Unauthorized"},
      {401, "<html>", std::nullopt, "server error: "},
      {502, R"({"data":{"me":null}})", std::nullopt, "server error: "},
      {200, R"({"errors":[{"code":7}],"data":{"x":1}})", std::nullopt, "request failed"},
      {200, R"({"errors":[{"message":5}]})", std::nullopt, "request failed"},
      {200, R"({"data":)" + nested_arrays(kMaxReplyDepth) + "}", std::nullopt,
       "invalid server response: nested deeper than 64 levels at byte 72"},
      {200, oversized_reply(), std::nullopt, "invalid server response: response too large (more than 8388608 bytes)"},
  };
  // In the depth case, the outer object is one level, so kMaxReplyDepth brackets go past the
  // limit; byte 72 is the 8 bytes of {"data": plus 64 brackets.
  for (const Case& c : cases) {
    server.reply_with({c.status, c.body});
    auto result = gql("{ me { id } }", Json::object(), std::nullopt, 2s);
    if (c.data) {
      ASSERT_TRUE(result) << c.body << ": " << result.error();
      EXPECT_EQ(*result, *c.data) << c.body;
    } else {
      // Bodies are cut to 100 characters in failure output because one case is several megabytes
      // long.
      ASSERT_FALSE(result) << c.body.substr(0, 100);
      EXPECT_TRUE(result.error().starts_with(c.error_prefix)) << c.body.substr(0, 100) << " → " << result.error();
    }
  }
}

TEST_F(ServiceClient, GraphqlRequestShape) {
  // A null data counts as success.
  server.reply_with({200, R"({"data":null})"});
  ASSERT_TRUE(gql("{ __typename }", Json{{"e", "a@b.c"}}, std::nullopt));
  ASSERT_TRUE(gql("{ me { id } }", Json::object(), std::string("tok")));
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/graphql");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  // Without a token, no authorization header is sent at all, and no expect header either.
  EXPECT_FALSE(requests[0].has_header("authorization"));
  EXPECT_FALSE(requests[0].has_header("expect"));
  // The body is an exact string: query before variables, in compact JSON.
  EXPECT_EQ(requests[0].body, R"({"query":"{ __typename }","variables":{"e":"a@b.c"}})");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer tok");
  // An empty variables object is still sent, not left out.
  EXPECT_EQ(requests[1].body, R"({"query":"{ me { id } }","variables":{}})");
}

TEST_F(ServiceClient, GraphqlTransportFailuresAndTimeoutsAreTheNetworkMessage) {
  // Points the API at a port where nothing listens, so the connection is refused.
  testing::ScopedEnv nowhere(
      "TEMBRO_API_URL",
      ("http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port()) + "/api/graphql").c_str());
  // The caller sees only the general message, and the transport's own detail goes to the log.
  EXPECT_EQ(gql("{ me { id } }", Json::object(), std::nullopt).error(), "network error — check your connection");
  EXPECT_NE(log().find("gql transport error: "), std::string::npos);

  testing::ScopedEnv hanging("TEMBRO_API_URL", server.url("/api/graphql").c_str());
  server.reply_with({.hang = true});
  // A hang past a 300 ms time-out is reported the same way as a refused connection.
  EXPECT_EQ(gql("{ me { id } }", Json::object(), std::nullopt, 300ms).error(), "network error — check your connection");
}

TEST_F(ServiceClient, AdminApiJoinsTheBaseWithOneSlash) {
  // However many slashes end the base, base and path are joined with exactly one.
  for (const char* suffix : {"", "/", "///"}) {
    testing::ScopedEnv base("TEMBRO_ADMIN_URL", (server.url("/admin-api") + suffix).c_str());
    server.reply_with({200, R"({"tickets":[]})"});
    EXPECT_EQ(admin_api_get("/api/tickets", "tok"), Json({{"tickets", Json::array()}}));
    EXPECT_EQ(server.requests().back().target, "/admin-api/api/tickets") << suffix;
    EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok");
  }
}

TEST_F(ServiceClient, AdminApiFailureMessages) {
  server.reply_with({500, R"({"error":"boom"})"});
  // The message names the whole joined URL and the status, and the body still goes out as compact
  // JSON.
  EXPECT_EQ(admin_api_post("/api/tickets", "tok", Json{{"a", 1}}).error(),
            "admin API request failed: " + server.url("/admin-api/api/tickets") + ": status code 500");
  EXPECT_EQ(server.requests().back().body, R"({"a":1})");
  EXPECT_EQ(server.requests().back().header("content-type"), "application/json");

  server.reply_with({200, "not json", "text/plain"});
  // A 200 reply that is not JSON is reported as a bad response, not as a failed request.
  EXPECT_TRUE(admin_api_get("/api/tickets", "tok").error().starts_with("bad admin response: "));

  server.reply_with({.hang = true});
  // A time-out and a refused connection both come under "admin API request failed: ".
  EXPECT_TRUE(admin_api_get("/api/tickets", "tok", 300ms).error().starts_with("admin API request failed: "));

  testing::ScopedEnv nowhere("TEMBRO_ADMIN_URL",
                             ("http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port())).c_str());
  EXPECT_TRUE(admin_api_get("/api/tickets", "tok").error().starts_with("admin API request failed: "));
}

// The parser's own messages quote the last bytes read, which in a reply may be a transcript or a token.
TEST_F(ServiceClient, UnreadableRepliesAreDescribedByPlaceNeverQuoted) {
  struct Case {
    int status;
    std::string body;
    std::string gql_error;
    std::string admin_error;
  };
  // The first body is 29 bytes, and its end is reported at byte 30. In the third, 84 is the
  // 20-byte prefix {"tickets":"secret", plus 64 brackets. The 401 case leaves the admin side
  // unchecked.
  const Case cases[] = {
      {200, R"({"data":{"text":"secret words)", "invalid server response: unexpected end at byte 30",
       "bad admin response: unexpected end at byte 30"},
      {401, R"({"detail":"secret"} secret)", "server error: syntax error at byte 21", ""},
      {200, R"({"tickets":"secret",)" + nested_arrays(100),
       "invalid server response: nested deeper than 64 levels at byte 84",
       "bad admin response: nested deeper than 64 levels at byte 84"},
  };
  for (const Case& c : cases) {
    server.reply_with({c.status, c.body});
    EXPECT_EQ(gql("{ me { id } }", Json::object(), std::nullopt).error(), c.gql_error);
    if (!c.admin_error.empty()) {
      EXPECT_EQ(admin_api_get("/api/tickets", "tok").error(), c.admin_error);
    }
  }
  // None of the reply text reaches the log.
  EXPECT_EQ(log().find("secret"), std::string::npos);
}

TEST_F(ServiceClient, AdminRepliesOverTheSizeCapAreCutShort) {
  server.reply_with({200, oversized_reply()});
  // Past the cap, the error names the cap rather than the URL.
  EXPECT_EQ(admin_api_get("/api/tickets", "tok").error(),
            "admin API request failed: response too large (more than 8388608 bytes)");
  server.reply_with({200, R"({"tickets":[]})"});
  EXPECT_TRUE(admin_api_get("/api/tickets", "tok"));  // the pooled connection state does not linger
}

// A stored token the service could not have issued (an older version kept whatever it was sent) would split the
// header it is put in.
TEST_F(ServiceClient, AnInvalidStoredTokenIsNeverSent) {
  server.reply_with({200, R"({"data":null})"});
  // Four tokens the client refuses: one with CR LF, one with a space, an empty one, and one a byte
  // longer than kMaxSessionTokenBytes.
  for (const std::string& token : {std::string("tok\r\nX-Injected: 1"), std::string("tok en"), std::string(),
                                   std::string(kMaxSessionTokenBytes + 1, 't')}) {
    // A refused token does not stop the query; it goes out without authorization.
    ASSERT_TRUE(gql("{ me { id } }", Json::object(), token));
    (void)admin_api_get("/api/tickets", token);
    // requests() gathers every request so far, so each round checks all of them again.
    for (const testing::RecordedRequest& request : server.requests()) {
      EXPECT_FALSE(request.has_header("authorization")) << request.target << " " << token.substr(0, 20);
      EXPECT_FALSE(request.has_header("x-injected")) << request.target;
    }
  }
}

TEST_F(ServiceClient, HealthProbe) {
  struct Case {
    int status;
    bool healthy;
  };
  // A 404 still counts as a live server, and a 503 does not.
  for (Case c : {Case{200, true}, Case{404, true}, Case{503, false}}) {
    server.reply_with({c.status, "{}"});
    // Even when given a URL of "//", the probe posts to /api/graphql on that server.
    EXPECT_EQ(call("server_health", {{"url", server.url("//")}}), Json(c.healthy)) << c.status;
  }
  auto request = server.requests().back();
  EXPECT_EQ(request.target, "/api/graphql");
  // The probe sends a fixed query with no variables and no token.
  EXPECT_EQ(request.body, R"({"query":"{ __typename }"})");
  EXPECT_FALSE(request.has_header("authorization"));
  // A refused connection makes the answer false rather than an error.
  EXPECT_EQ(
      call("server_health", {{"url", "http://127.0.0.1:" + std::to_string(testing::LoopbackServer::unused_port())}}),
      Json(false));

  // Another address is never probed, however it is spelled.
  testing::LoopbackServer elsewhere;
  elsewhere.reply_with({200, "{}"});
  // Another port on the same host, and a gopher address to it, both give false without connecting,
  // so the second server records nothing.
  for (const std::string& url : {elsewhere.url(""), "gopher://127.0.0.1:" + std::to_string(elsewhere.port()) + "/"})
    EXPECT_EQ(call("server_health", {{"url", url}}), Json(false)) << url;
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Only https, and plain http to this computer or a TEMBRO_*_URL address: gopher, dict, file… never leave.
TEST_F(ServiceClient, TheHttpClientSpeaksOnlyHttpAndHttps) {
  const std::string port = std::to_string(server.port());
  // Each of these schemes is refused with the same message before any connection is made.
  for (const std::string& url : {"gopher://127.0.0.1:" + port + "/_SET%20x", "dict://127.0.0.1:" + port + "/d:x",
                                 "telnet://127.0.0.1:" + port, std::string("file:///etc/passwd")}) {
    HttpRequest request;
    request.url = url;
    HttpResult reply = http_fetch(request);
    ASSERT_FALSE(reply) << url;
    EXPECT_EQ(reply.error().message, "refused address: only https and http are used") << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ServiceClient, OpenUrlAllowsOnlyWebAndSettingsAddresses) {
  // The scheme check is case-sensitive, so an uppercase HTTPS is blocked like the rest.
  for (const char* blocked : {"file:///etc/passwd", "mailto:a@b.c", "HTTPS://example.com", "javascript:alert(1)"})
    EXPECT_EQ(call("open_url", {{"url", blocked}}).error(), "blocked url scheme") << blocked;
  for (const char* allowed : {"https://sayvo.app", "http://localhost", "x-apple.systempreferences:com.apple"})
    EXPECT_EQ(call("open_url", {{"url", allowed}}), Json(nullptr)) << allowed;
  // The allowed addresses reach the opener unchanged and in order.
  EXPECT_EQ(fakes.opener->opened(),
            (std::vector<std::string>{"https://sayvo.app", "http://localhost", "x-apple.systempreferences:com.apple"}));
  // The opener's own failure text follows "failed to open <url>: ".
  fakes.opener->set_failure("No such file or directory");
  EXPECT_EQ(call("open_url", {{"url", "https://sayvo.app"}}).error(),
            "failed to open https://sayvo.app: No such file or directory");
}

TEST(XdgOpener, ReportsAMissingProgramAndStartsARealOne) {
  testing::TempDir bin;
  // PATH holds only an empty directory, so xdg-open cannot be found, and the error carries the
  // system's text for a missing file.
  testing::ScopedEnv no_path("PATH", bin.path().c_str());
  auto opener = platform::make_system_opener();
  auto missing = opener->open_external("https://sayvo.app");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "failed to open https://sayvo.app: No such file or directory");

  // A stand-in xdg-open that records its argument proves the target arrives as one argv entry, unquoted.
  // Reading the FIFO waits for the child, which the opener itself does not wait for.
  testing::write_text(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + (bin / "opened").string() + "'\n");
  // owner_all makes the script executable for the opener to run.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  ASSERT_EQ(::mkfifo((bin / "opened").c_str(), 0600), 0);
  // If the target passed through a shell, the space, the semicolon and $(...) would split the
  // argument or run touch.
  ASSERT_TRUE(opener->open_external("https://sayvo.app/a b;$(touch x)"));
  EXPECT_EQ(testing::read_text(bin / "opened"), "https://sayvo.app/a b;$(touch x)");
  // No file named x means no command inside the address was run.
  EXPECT_FALSE(std::filesystem::exists(bin / "x"));
  // This desktop's settings have no addresses: a macOS one is not handed to xdg-open.
  EXPECT_EQ(open_url(*opener, "x-apple.systempreferences:com.apple").error(), "blocked url scheme");
}

}  // namespace
}  // namespace sayvo::service
