#pragma once
// The application without windows for command tests: a recording shell, fake platform services, a private
// HOME (so the event log lands in the test's folder) and the real command table.

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/commands/command_table.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/dispatch.h"
#include "support/temp_dir.h"

namespace sayvo::testing {

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() : state(fakes.services()) {}

  CommandResult call(std::string_view name, const Json& arguments = Json::object()) {
    return dispatch_and_wait(table, {shell, state}, name, arguments);
  }
  std::string log() const { return read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }

  TempDir dir;
  ScopedEnv home{"HOME", dir.path().c_str()};
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state;
  CommandTable table = make_command_table();
};

}  // namespace sayvo::testing
