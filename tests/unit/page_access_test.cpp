// Which window's page may call which command.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/commands/command_table.h"
#include "app/page_access.h"
#include "support/temp_dir.h"

namespace sayvo {
namespace {

TEST(PageAccess, EachWindowHasItsOwnCommands) {
  struct Case {
    const char* window;
    const char* command;
    bool allowed;
  };
  // The hud and main windows each have their own allowed commands. A window name outside both gets
  // nothing.
  for (Case c : {Case{"hud", "start_recording", true}, Case{"hud", "finish_recording", true},
                 Case{"hud", "app_state", false}, Case{"hud", "auth_logout", false}, Case{"hud", "open_url", false},
                 Case{"main", "auth_login", true}, Case{"main", "open_url", true}, Case{"main", "insert_text", false},
                 Case{"main", "server_health", false}, Case{"other", "start_recording", false}}) {
    EXPECT_EQ(page_may_call(c.window, c.command).has_value(), c.allowed) << c.window << " " << c.command;
  }
  // A refusal names the command and the window.
  EXPECT_EQ(page_may_call("hud", "app_state").error(), "command app_state is not available to the hud window");
}

// Every command a page's scripts name is on its window's list and exists: a missing one would break a screen.
TEST(PageAccess, EveryCommandThePagesUseIsAllowedAndExists) {
  CommandTable table = make_command_table();
  // Captures the first quoted argument of invoke( or fire(. Only lower-case names and underscores
  // match.
  const std::regex call(R"re(\b(?:invoke|fire)\(\s*"([a-z_]+)")re");
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SAYVO_UI_SOURCE_DIR)) {
    if (entry.path().extension() != ".js" || entry.path().filename() == "preview.js") continue;
    // app.js is the hud page, and every other script belongs to the main window. preview.js is
    // skipped above.
    const char* window = entry.path().filename() == "app.js" ? "hud" : "main";
    std::string source = testing::read_text(entry.path());
    for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it, ++seen) {
      std::string command = (*it)[1];
      EXPECT_TRUE(page_may_call(window, command)) << entry.path().filename() << ": " << command;
      EXPECT_TRUE(table.contains(command)) << command;
    }
  }
  // If the pages' call style changed so that the pattern stopped matching, the loop would check
  // nothing. This lower bound catches that.
  EXPECT_GT(seen, 20u);  // the pattern still finds the calls
}

}  // namespace
}  // namespace sayvo
