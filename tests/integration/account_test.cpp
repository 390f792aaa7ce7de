// Sign-in, registration, sign-out and the session check through the dispatcher, against a loopback service.

#include <gtest/gtest.h>

#include "core/session_token.h"
#include "service/account.h"
#include "service/service_client.h"
#include "support/command_fixture.h"

namespace sayvo::service {
namespace {

using testing::CannedReply;

// Drives the account commands through the fixture's call, with its loopback server standing in for
// the service, then inspects what was sent, the stored session, the credential fake, the shell's
// events, the saved file and the log. session_reply builds a successful GraphQL answer under a
// given field, so login and register share one shape. Each test sets up replies with reply_with or
// set_handler before the call they answer. The failure cases check that the earlier session, the
// credential fake and the event list stay as they were.
class Account : public testing::CommandFixture {
 protected:
  // Nests the token and a fixed user (id u7) under data.<field>, so field must be the name the
  // command reads, "login" or "register"; the reply has status 200 and the dumped JSON as its
  // body.
  static CannedReply session_reply(const char* field, const char* token) {
    Json data = {{field, {{"token", token}, {"user", {{"id", "u7"}, {"email", "ana@example.com"}, {"name", "Ana"}}}}}};
    return {200, Json{{"data", data}}.dump()};
  }
};

TEST_F(Account, LoginTrimsTheAddressNeverThePasswordAndStoresTheSession) {
  server.reply_with(session_reply("login", "tok-login"));
  // The address has a leading space and a trailing newline, and the password has spaces at both
  // ends, so the variables checked below show which of the two is trimmed.
  auto dashboard = call("auth_login", {{"email", " ana@example.com\n"}, {"password", " pass word "}});
  ASSERT_TRUE(dashboard) << dashboard.error();
  EXPECT_EQ((*dashboard)["authed"], true);
  EXPECT_EQ((*dashboard)["user"]["id"], "u7");

  auto request = server.requests().at(0);
  Json body = Json::parse(request.body);
  EXPECT_EQ(body["query"], kLoginDocument);
  EXPECT_EQ(body["variables"], (Json{{"e", "ana@example.com"}, {"p", " pass word "}}));
  // No authorization header is sent: signing in does not carry any earlier token.
  EXPECT_FALSE(request.has_header("authorization"));

  EXPECT_EQ(stored().token, "tok-login");
  EXPECT_EQ(fakes.credentials->stored(), "tok-login");  // persisted before the event
  EXPECT_EQ(shell.event_names(), std::vector<std::string>{"session-changed"});
  EXPECT_EQ(shell.events().at(0).payload, *dashboard);
  // The token appears in neither the saved store file nor the log, and the password never reaches
  // the log.
  EXPECT_EQ(saved_file().find("tok-login"), std::string::npos);
  EXPECT_EQ(log().find("pass word"), std::string::npos);
  EXPECT_EQ(log().find("tok-login"), std::string::npos);
}

TEST_F(Account, RegisterSendsTrimmedNameAndAddress) {
  server.reply_with(session_reply("register", "tok-new"));
  ASSERT_TRUE(call("auth_register", {{"name", "\u00A0Ana "}, {"email", " a@b.c"}, {"password", "  pw"}}));
  Json body = Json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["query"], kRegisterDocument);
  EXPECT_EQ(body["variables"], (Json{{"e", "a@b.c"}, {"n", "Ana"}, {"p", "  pw"}}));
  EXPECT_EQ(stored().token, "tok-new");
}

TEST_F(Account, FailedSignInsChangeNothing) {
  sign_in("tok-old");
  struct Case {
    CannedReply reply;
    const char* error;
  };
  // Each reply must fail with exactly its message. A missing, null or non-string token gives "no
  // token returned". The service's first error message is passed through. A token with a line
  // break, a space, a non-ASCII letter, no characters, or one byte over kMaxSessionTokenBytes
  // gives "invalid token returned".
  const Case cases[] = {
      {{200, R"({"data":{"login":null}})"}, "no token returned"},
      {{200, R"({})"}, "no token returned"},
      {{200, R"({"data":{"login":{"token":5}}})"}, "no token returned"},
      {{200, R"({"errors":[{"message":"Invalid email or password"}]})"}, "Invalid email or password"},
      // A token that would split or extend the header it is later sent in.
      {session_reply("login", "tok\r\nX-Injected: 1"), "invalid token returned"},
      {session_reply("login", "tok en"), "invalid token returned"},
      {session_reply("login", ""), "invalid token returned"},
      {session_reply("login", "t\u00f6k"), "invalid token returned"},
      {session_reply("login", std::string(kMaxSessionTokenBytes + 1, 't').c_str()), "invalid token returned"},
  };
  for (const Case& c : cases) {
    server.reply_with(c.reply);
    EXPECT_EQ(call("auth_login", {{"email", "a@b.c"}, {"password", "x"}}).error(), c.error) << c.reply.body;
  }
  // A server that never answers gives kNetworkError. After every failure the old token is still
  // stored, nothing has reached the credential fake, and no event was emitted.
  server.reply_with({.hang = true});
  EXPECT_EQ(call("auth_login", {{"email", "a@b.c"}, {"password", "x"}}).error(), kNetworkError);
  EXPECT_EQ(stored().token, "tok-old");
  EXPECT_EQ(fakes.credentials->stored(), std::nullopt);
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(Account, RegistrationWithAnInvalidTokenStoresNothing) {
  server.reply_with(session_reply("register", "tok\nSet-Cookie: a=b"));
  EXPECT_EQ(call("auth_register", {{"name", "Ana"}, {"email", "a@b.c"}, {"password", "pw"}}).error(),
            "invalid token returned");
  // Neither the token nor the user is stored when the returned token is refused.
  EXPECT_EQ(stored().token, std::nullopt);
  EXPECT_EQ(stored().user, std::nullopt);
  EXPECT_EQ(fakes.credentials->stored(), std::nullopt);
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(Account, TokenWithoutUserSignsInWithEmptyFields) {
  server.reply_with({200, R"({"data":{"login":{"token":"t"}}})"});
  auto dashboard = call("auth_login", {{"email", "a@b.c"}, {"password", "x"}});
  // A token with no user object still signs in; the user's id, email and name become empty
  // strings.
  EXPECT_EQ((*dashboard)["user"], (Json{{"id", ""}, {"email", ""}, {"name", ""}}));
  EXPECT_EQ((*dashboard)["authed"], true);
}

TEST_F(Account, LogoutIsLocalAndAlwaysAnnounced) {
  // Runs once signed in and once signed out. Both times the dashboard reports signed out, a
  // session-changed event is emitted, and the saved file holds a null user.
  for (bool signed_in : {true, false}) {
    if (signed_in) sign_in();
    auto dashboard = call("auth_logout");
    EXPECT_EQ((*dashboard)["authed"], false);
    EXPECT_EQ((*dashboard)["user"], nullptr);
    EXPECT_EQ(shell.event_names().back(), "session-changed");
    EXPECT_NE(saved_file().find("\"user\": null"), std::string::npos);
  }
  EXPECT_EQ(fakes.credentials->stored(), std::nullopt);
  // Logging out sends no request to the service.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Account, RefreshMe) {
  // Signed out: nothing is sent.
  EXPECT_EQ(call("refresh_me").value()["authed"], false);
  EXPECT_TRUE(server.requests().empty());

  sign_in("tok-1");
  server.reply_with({200, R"({"data":{"me":{"id":"u1","email":"new@example.com","name":"Ana B"}}})"});
  // The command sends kMeDocument with empty variables and the stored token as a Bearer header;
  // the reply's email shows in the dashboard.
  auto updated = call("refresh_me").value();
  EXPECT_EQ(updated["user"]["email"], "new@example.com");
  EXPECT_EQ(server.requests().back().header("authorization"), "Bearer tok-1");
  EXPECT_EQ(Json::parse(server.requests().back().body), (Json{{"query", kMeDocument}, {"variables", Json::object()}}));
  EXPECT_EQ(stored().token, "tok-1");

  // Offline or a broken reply: the stored session stays, no event.
  std::size_t events = shell.events().size();
  // A hang and a 500 both leave the session signed in.
  server.reply_with({.hang = true});
  EXPECT_EQ(call("refresh_me").value()["authed"], true);
  server.reply_with({500, "oops"});
  EXPECT_EQ(call("refresh_me").value()["authed"], true);
  // Only an explicit "me": null in a successful reply signs out; a gateway's error page in JSON, or no "me", does
  // not.
  for (testing::CannedReply reply :
       {testing::CannedReply{502, R"({"data":{"me":null}})"}, testing::CannedReply{503, R"({"error":"upstream"})"},
        testing::CannedReply{200, R"({"data":null})"}, testing::CannedReply{200, "{}"},
        testing::CannedReply{200, R"({"data":{}})"}}) {
    // A 502 whose body has me null still counts as unsuccessful, and a reply with no "me" at all
    // changes nothing.
    server.reply_with(reply);
    EXPECT_EQ(call("refresh_me").value()["authed"], true) << reply.status << " " << reply.body;
  }
  EXPECT_EQ(stored().token, "tok-1");
  EXPECT_EQ(shell.events().size(), events);

  // "me" null: the token was refused.
  server.reply_with({200, R"({"data":{"me":null}})"});
  // An explicit null "me" with status 200 clears the token and emits an event whose payload
  // reports signed out.
  EXPECT_EQ(call("refresh_me").value()["authed"], false);
  EXPECT_EQ(stored().token, std::nullopt);
  EXPECT_EQ(shell.events().back().payload["authed"], false);
}

// A refusal that answers an older session (the user signed in again meanwhile) changes nothing.
TEST_F(Account, AStaleRefreshReplyIsIgnored) {
  sign_in("tok-old");
  // The handler runs while the request is being served, so the new sign-in lands after the old
  // token was sent but before its refusal is read. The refusal must then leave tok-new in place.
  server.set_handler([this](const testing::RecordedRequest&) {
    sign_in("tok-new");  // a new sign-in lands while the old token's check is on its way
    return testing::CannedReply{200, R"({"data":{"me":null}})"};
  });
  EXPECT_EQ(call("refresh_me").value()["authed"], true);
  EXPECT_EQ(stored().token, "tok-new");
}

}  // namespace
}  // namespace sayvo::service
