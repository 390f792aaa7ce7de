#pragma once
// A running application without windows for command tests: fake shell and platform services, a private HOME
// (event log) and configuration directory, every service address pointed at one loopback server, and short
// time-outs.

#include <gtest/gtest.h>

#include <future>

#include "app/app_state.h"
#include "app/command_table.h"
#include "platform/fake/fake_services.h"
#include "platform/fake/fake_shell.h"
#include "support/loopback_server.h"
#include "support/dispatch.h"
#include "support/temp_dir.h"

namespace sayvo::testing {

class CommandFixture : public ::testing::Test {
 protected:
  CommandFixture() : state(fakes.services()) {
    *state.store_path->lock() = dir / "config/store.json";
    state.service_timeouts = {std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                              std::chrono::milliseconds(500)};
  }

  CommandResult call(std::string_view name, const Json& arguments = Json::object()) {
    return dispatch_and_wait(table, {shell, state}, name, arguments);
  }

  void sign_in(const std::string& token = "tok-123") {
    auto store = state.store->lock();
    store->token = token;
    store->user = UserRec{"u1", "ana@example.com", "Ana"};
  }

  Store stored() { return *state.store->lock(); }
  std::string log() const { return read_text(dir / "Library/Logs/Sayvo/sayvo.log"); }
  std::string saved_file() const { return read_text(dir / "config/store.json"); }

  TempDir dir;
  ScopedEnv home{"HOME", dir.path().c_str()};
  LoopbackServer server;
  ScopedEnv api{"TEMBRO_API_URL", server.url("/api/graphql").c_str()};
  ScopedEnv admin{"TEMBRO_ADMIN_URL", server.url("/admin-api").c_str()};
  ScopedEnv asr{"TEMBRO_ASR_URL", server.url("/asr-mix/transcribe?polish=fast").c_str()};
  ScopedEnv polish{"TEMBRO_POLISH_URL", server.url("/polish/enhance").c_str()};
  platform::FakeShell shell;
  platform::FakeServices fakes;
  AppState state;
  CommandTable table = make_command_table();
};

}  // namespace sayvo::testing
