// sayvo: the desktop application.

#include <csignal>
#include <cstring>
#include <iostream>

#include "app/app_state.h"
#include "app/startup.h"
#include "core/identity.h"
#include "platform/linux/gtk_shell.h"
#include "platform/platform_services.h"

int main(int argc, char** argv) {
  // A peer that closes its end (a service, a child's pipe) is an error to handle, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "Sayvo " << sayvo::kAppVersion << '\n';
    return 0;
  }
  if (argc >= 2) {
    std::cout << "Usage: sayvo [--version | --help]\n\n"
                 "Push-to-talk dictation: hold Alt (or Alt+Space, Ctrl+Alt+Space), speak, let go; the text is typed\n"
                 "into the focused application. Sayvo lives in the tray; its log is ~/Library/Logs/Sayvo/sayvo.log.\n";
    return std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  sayvo::AppState state(sayvo::platform::make_system_services());
  state.service.builtin =
      std::make_shared<sayvo::service::BuiltinService>(sayvo::service::default_builtin_service_settings());
  return sayvo::run_application(state, sayvo::platform::make_gtk_shell);
}
