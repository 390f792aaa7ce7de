// sayvo: the desktop application.

#include <csignal>
#include <thread>

#include "app/app_state.h"
#include "app/startup.h"
#include "platform/platform_services.h"
#include "platform/global_shortcuts.h"
#include "platform/headless/headless_shell.h"

namespace {

// SIGINT and SIGTERM end the event loop cleanly; a thread waits for them so no work runs in a handler.
void exit_on_signals(sayvo::platform::Shell& shell) {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread([signals, &shell] {
    int received = 0;
    sigwait(&signals, &received);
    shell.exit(0);
  }).detach();
}

}  // namespace

int main() {
  sayvo::AppState state(sayvo::platform::make_system_services());
  return sayvo::run_application(
      state, [](sayvo::AppState&, const sayvo::CommandTable&)
                 -> std::expected<std::unique_ptr<sayvo::platform::Shell>, std::string> {
        auto shell = std::make_unique<sayvo::platform::HeadlessShell>(nullptr, sayvo::platform::make_system_global_shortcuts());
        exit_on_signals(*shell);
        return shell;
      });
}
