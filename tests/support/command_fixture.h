#pragma once
// The application without windows, as AppFixture, with a configuration directory, every service address
// pointed at one loopback server, and short time-outs.

#include "support/app_fixture.h"
#include "support/loopback_server.h"

namespace sayvo::testing {

class CommandFixture : public AppFixture {
 protected:
  CommandFixture() {
    state.account.set_path(dir / "config/store.json");
    state.service.timeouts = {std::chrono::milliseconds(500), std::chrono::milliseconds(500),
                              std::chrono::milliseconds(500)};
  }

  void sign_in(const std::string& token = "tok-123") {
    auto store = state.account.record().lock();
    store->token = token;
    store->user = UserRec{"u1", "ana@example.com", "Ana"};
  }

  Store stored() { return *state.account.record().lock(); }
  std::string saved_file() const { return read_text(dir / "config/store.json"); }

  LoopbackServer server;
  ScopedEnv api{"TEMBRO_API_URL", server.url("/api/graphql").c_str()};
  ScopedEnv admin{"TEMBRO_ADMIN_URL", server.url("/admin-api").c_str()};
  ScopedEnv asr{"TEMBRO_ASR_URL", server.url("/asr-mix/transcribe?polish=fast").c_str()};
  ScopedEnv polish{"TEMBRO_POLISH_URL", server.url("/polish/enhance").c_str()};
};

}  // namespace sayvo::testing
