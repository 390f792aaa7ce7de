// The app's side of the built-in service: which addresses are the built-in one, starting sayvo-service when
// nothing answers there, using one that already runs, and never leaving one behind.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/endpoints.h"
#include "service/builtin_service.h"
#include "service/service_client.h"
#include "support/service_process.h"
#include "support/temp_dir.h"

namespace sayvo::service {
namespace {

TEST(BuiltinServiceAddress, OnlyTheBuildsLoopbackBaseCounts) {
  ASSERT_EQ(service_base_url(), "http://127.0.0.1:47631") << "these cases assume the default build";
  struct Case {
    const char* url;
    std::optional<int> port;
  };
  // A six-digit port, another port, https, another host and the empty string all give no port; a
  // trailing query string still counts.
  for (const Case& c : {Case{"http://127.0.0.1:47631/api/graphql", 47631}, Case{"http://127.0.0.1:47631", 47631},
                        Case{"http://127.0.0.1:47631?polish=fast", 47631}, Case{"http://127.0.0.1:476310/api", {}},
                        Case{"http://127.0.0.1:47632/api/graphql", {}}, Case{"https://127.0.0.1:47631/api", {}},
                        Case{"http://localhost.example:47631/", {}}, Case{"", {}}})
    EXPECT_EQ(builtin_service_port(c.url), c.port) << c.url;
}

class BuiltinServiceLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A one-second health check; any answer means the port is taken.
    if (server_health(service_base_url(), std::chrono::milliseconds(1000)))
      GTEST_SKIP() << "a service already answers on " << service_base_url() << "; these cases need the port free";
  }
  BuiltinServiceSettings settings(const std::string& log_name) {
    // The directory holding the built sayvo-service, where the launcher looks for the executable,
    // a log path inside the temp dir, and a 20 s limit.
    return {std::filesystem::path(SAYVO_SERVICE_PATH).parent_path(), dir / log_name, std::chrono::milliseconds(20000)};
  }
  testing::TempDir dir;
};

TEST_F(BuiltinServiceLaunch, StartsOnceUsesARunningOneAndEndsItsOwn) {
  // A launcher pointed at the temp dir has no executable beside it; only in that case is the
  // not-found message checked.
  BuiltinService nowhere({dir.path(), dir / "missing.log", std::chrono::milliseconds(2000)});
  if (nowhere.locate_executable().empty()) {
    auto running = nowhere.ensure_running(api_url());
    ASSERT_FALSE(running);
    EXPECT_TRUE(running.error().starts_with("sayvo-service not found beside ")) << running.error();
  }
  {
    BuiltinService first(settings("first.log"));
    ASSERT_TRUE(first.ensure_running(api_url())) << testing::read_text(dir / "first.log");
    EXPECT_TRUE(server_health(service_base_url()));
    {
      BuiltinService second(settings("second.log"));
      ASSERT_TRUE(second.ensure_running(api_url()));
      // No second.log is created, so the second launcher started no process.
      EXPECT_FALSE(std::filesystem::exists(dir / "second.log")) << "the running service is used as it is";
    }
    EXPECT_TRUE(server_health(service_base_url())) << "the second launcher did not own it";
  }
  // Once first is destroyed, the service no longer answers.
  EXPECT_FALSE(server_health(service_base_url(), std::chrono::milliseconds(1000))) << "no process left behind";
  // The service's listening line is in first.log, so its output went to the log path given.
  EXPECT_NE(testing::read_text(dir / "first.log").find("listening on 127.0.0.1:47631"), std::string::npos);
}

TEST_F(BuiltinServiceLaunch, ANonBuiltinAddressIsLeftAlone) {
  BuiltinService launcher(settings("unused.log"));
  // A loopback address on another port is not the built-in one. ensure_running succeeds without
  // starting anything or creating a log.
  EXPECT_TRUE(launcher.ensure_running("http://127.0.0.1:9/api/graphql"));
  EXPECT_FALSE(std::filesystem::exists(dir / "unused.log"));
}

// The app passes its process id: a service it started never outlives it, even when the app is killed.
TEST(BuiltinServiceLifetime, EndsWithTheProcessThatStartedIt) {
  // The forked child only waits in pause until killed; its id stands for the app's process.
  pid_t parent = ::fork();
  if (parent == 0) {
    ::pause();
    ::_exit(0);
  }
  // The service is started with --exit-with and the child's pid.
  testing::ServiceProcess service({"--exit-with", std::to_string(parent)});
  EXPECT_TRUE(server_health(service.base_url()));
  ::kill(parent, SIGKILL);
  ::waitpid(parent, nullptr, 0);
  // After the child is killed and reaped, the service must exit on its own with status 0.
  EXPECT_EQ(service.wait_for_exit(), 0);
}

}  // namespace
}  // namespace sayvo::service
