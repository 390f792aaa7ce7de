// Quitting while commands run: workers are counted and waited for, and a worker waiting on a service is set free
// by aborting the transfers.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>

#include "core/http_client.h"
#include "core/worker_group.h"
#include "support/loopback_server.h"
#include "support/subprocess.h"

namespace sayvo {
namespace {

using namespace std::chrono_literals;

TEST(Quitting, DrainingWaitsForWorkersAndRefusesNewOnes) {
  WorkerGroup workers;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished{false};
  ASSERT_TRUE(workers.start([released, &finished] {
    released.wait();
    finished = true;
  }));
  EXPECT_FALSE(workers.drain(50ms));  // still running
  EXPECT_FALSE(workers.start([] {}));
  release.set_value();
  EXPECT_TRUE(workers.drain(5s));
  EXPECT_TRUE(finished);
}

// The other half of the next test, run in a process of its own (aborting is for the whole process): a worker
// waits on the service at SAYVO_QUIT_SERVICE; the exit status says whether aborting set it free.
TEST(Quitting, AbortingTransfersWorkerRole) {
  const char* url = std::getenv("SAYVO_QUIT_SERVICE");
  if (url == nullptr) GTEST_SKIP() << "run by AbortingTransfersSetsAWaitingWorkerFree";
  WorkerGroup workers;
  std::atomic<bool> failed{false};
  workers.start([&] {
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = 60s;
    failed = !http_fetch(request);
  });
  std::this_thread::sleep_for(300ms);  // the request is on its way
  abort_transfers();
  const bool drained = workers.drain(10s);  // far below the request's own minute
  std::_Exit(drained && failed ? 0 : 1);
}

// A worker stuck on a service that never answers ends once the transfers are aborted, long before its time-out.
TEST(Quitting, AbortingTransfersSetsAWaitingWorkerFree) {
  if (std::getenv("SAYVO_QUIT_SERVICE") != nullptr) GTEST_SKIP();
  testing::LoopbackServer service;
  service.reply_with({.hang = true});
  auto role = testing::run_process(
      {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=Quitting.AbortingTransfersWorkerRole"},
      {{"SAYVO_QUIT_SERVICE", service.url("/api/graphql")}});
  EXPECT_EQ(role.exit_code, 0) << role.out;
}

}  // namespace
}  // namespace sayvo
