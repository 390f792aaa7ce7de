// Commands that wait on a service or a system daemon are answered from a worker: the page's thread (the UI
// thread in the app) is free again as soon as it has asked, even while the service hangs.

#include <future>
#include <memory>

#include "support/command_fixture.h"

namespace sayvo {
namespace {

class OffMainThread : public testing::CommandFixture {};

TEST_F(OffMainThread, CommandsThatWaitOnAServiceNeverHoldTheCaller) {
  sign_in();
  server.reply_with({.hang = true});
  const std::pair<const char*, Json> commands[] = {
      {"auth_login", {{"email", "ana@example.com"}, {"password", "secret1"}}},
      {"auth_register", {{"name", "Ana"}, {"email", "ana@example.com"}, {"password", "secret1"}}},
      {"refresh_me", Json::object()},
      {"list_tickets", Json::object()},
      {"create_ticket", {{"subject", "s"}, {"message", "m"}}},
      {"submit_feedback", {{"rating", 5}, {"tags", Json::array()}, {"comment", ""}}},
      {"server_health", {{"url", server.url("/health")}}},
  };
  std::vector<std::future<CommandResult>> replies;
  for (const auto& [name, arguments] : commands) {
    auto reply = std::make_shared<std::promise<CommandResult>>();
    replies.push_back(reply->get_future());
    table.dispatch({shell, state}, name, arguments, [reply](CommandResult result) { reply->set_value(result); });
    EXPECT_NE(replies.back().wait_for(std::chrono::seconds(0)), std::future_status::ready) << name;
  }
  // Each ends with its time-out.
  for (auto& reply : replies) reply.wait();
}

}  // namespace
}  // namespace sayvo
