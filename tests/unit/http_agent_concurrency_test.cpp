// The shared HTTP agent used from several threads at once: every request completes and idle connections are
// reused instead of one per request.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/http_client.h"
#include "support/loopback_server.h"

namespace sayvo::service {
namespace {

TEST(HttpAgent, ConcurrentRequestsShareAPoolOfConnections) {
  testing::LoopbackServer server;
  server.reply_with({200, R"({"text":"ok"})"});
  HttpAgent agent;
  constexpr int kThreads = 4;
  constexpr int kRequestsEach = 3;
  std::vector<std::thread> threads;
  std::atomic<int> succeeded{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRequestsEach; ++i) {
        HttpRequest request;
        request.method = "POST";
        request.url = server.url("/polish/enhance");
        request.body = "{}";
        auto reply = agent.fetch(request);
        if (reply && reply->status == 200 && reply->body == R"({"text":"ok"})") ++succeeded;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded.load(), kThreads * kRequestsEach);
  EXPECT_LE(agent.handle_count(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(kThreads * kRequestsEach));
}

}  // namespace
}  // namespace sayvo::service
