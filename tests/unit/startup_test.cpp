// The setup hook's order against the shell, store loading, and what onboarding gates.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/startup.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

// Each test gets its own temporary HOME, so the log under Library/Logs is this test's alone. The
// fake shell reports dir/config as its configuration directory until a test resets it.
class Startup : public ::testing::Test {
 protected:
  Startup() : state(platform::FakeServices{}.services()) { shell.configuration_directory = dir / "config"; }

  void write_store(const std::string& text) {
    std::filesystem::create_directories(dir / "config");
    testing::write_text(dir / "config/store.json", text);
  }
  std::string log() const { return testing::read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }

  testing::TempDir dir;
  testing::ScopedEnv home{"HOME", dir.path().c_str()};
  platform::FakeShell shell;
  AppState state;
};

TEST_F(Startup, FirstLaunchUsesDefaultsAndShowsTheMainWindow) {
  // The expected calls fix the order: the activation policy is set and the configuration directory
  // read before any window appears. The HUD panel is applied before it is shown, and the main
  // window's close handler is installed before the window is unminimized, shown and focused.
  ASSERT_TRUE(setup_hook(shell, state));
  EXPECT_EQ(shell.calls(), (std::vector<std::string>{"activation_policy accessory", "config_dir", "apply_hud_panel hud",
                                                     "show hud", "create_tray", "on_close_requested main",
                                                     "unminimize main", "show main", "focus main", "activate_app"}));
  EXPECT_TRUE(state.account.polish_enabled());
  EXPECT_FALSE(state.account.onboarding_done());
  EXPECT_EQ(state.account.path(), dir / "config/store.json");
  EXPECT_FALSE(std::filesystem::exists(dir / "config/store.json"));  // nothing changed, nothing saved
  EXPECT_EQ(log().find("deferred"), std::string::npos);
}

TEST_F(Startup, PolishSwitchIsSeededFromTheStore) {
  for (auto [text, expected] :
       {std::pair{R"({"polish": false})", false}, std::pair{R"({"polish": null})", true}, std::pair{R"({})", true}}) {
    write_store(text);
    // A fresh AppState for each case, so one case's loaded record cannot seed the next.
    AppState fresh(platform::FakeServices{}.services());
    ASSERT_TRUE(setup_hook(shell, fresh));
    EXPECT_EQ(fresh.account.polish_enabled(), expected) << text;
  }
}

TEST_F(Startup, ClosingTheMainWindowHidesIt) {
  ASSERT_TRUE(setup_hook(shell, state));
  // The close handler that setup_hook installed answers a close request by hiding the window.
  shell.request_close("main");
  EXPECT_EQ(shell.calls().back(), "hide main");
}

TEST_F(Startup, WithoutAConfigurationDirectoryNothingReachesDisk) {
  shell.configuration_directory.reset();
  // Without a configuration directory the account gets no path. dict_set still replies with the
  // words, held in memory, and no config directory is created.
  ASSERT_TRUE(setup_hook(shell, state));
  EXPECT_EQ(state.account.path(), std::nullopt);
  CommandTable table = make_command_table();
  bool replied = false;
  table.dispatch({shell, state}, "dict_set", {{"words", {"kept in memory"}}}, [&](CommandResult result) {
    replied = true;
    EXPECT_EQ(result, Json({"kept in memory"}));
  });
  EXPECT_TRUE(replied);
  EXPECT_FALSE(std::filesystem::exists(dir / "config"));
}

TEST_F(Startup, RunApplicationLogsAndReportsABuildFailure) {
  // When the shell cannot be built, run_application logs the start line and the builder's error,
  // and returns 1.
  int status = run_application(
      state, [](platform::PageDispatch) -> std::expected<std::unique_ptr<platform::Shell>, std::string> {
        return std::unexpected("no display");
      });
  EXPECT_EQ(status, 1);
  EXPECT_NE(log().find("] Sayvo starting\n"), std::string::npos);
  EXPECT_NE(log().find("] error while building Sayvo desktop app: no display\n"), std::string::npos);
}

TEST_F(Startup, RunApplicationRunsTheSetupHookInsideTheLoop) {
  write_store(R"({"onboarding_complete": true, "usage_total": 9})");
  auto* fake = new platform::FakeShell;
  fake->configuration_directory = dir / "config";
  int status = run_application(
      state, [fake](platform::PageDispatch) -> std::expected<std::unique_ptr<platform::Shell>, std::string> {
        // run_application receives ownership of fake through the unique_ptr; the test keeps only
        // the raw pointer.
        return std::unique_ptr<platform::Shell>(fake);
      });
  EXPECT_EQ(status, 0);
  // These values exist only in store.json under the fake shell's configuration directory, which
  // shows that setup_hook ran inside the loop and loaded the store.
  EXPECT_EQ(state.account.record().lock()->usage_total, 9u);
  EXPECT_TRUE(state.account.onboarding_done());
}

}  // namespace
}  // namespace sayvo
