// sayvo-cli: drives the application without windows, for scripts, benchmarks and black-box tests.

#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "main/cli_dictate.h"
#include "main/cli_invoke.h"
#include "main/cli_speech.h"
#include "main/cli_text.h"
#include "service/builtin_service.h"

namespace {

void print_usage() {
  std::cerr << "usage: sayvo-cli invoke COMMAND [JSON-ARGS]\n"
               "       sayvo-cli cleanup|format|lang|polish TEXT\n"
               "       sayvo-cli transcribe FILE.wav\n"
               "       sayvo-cli stream FILE.wav [--realtime]\n"
               "       sayvo-cli dictate FILE.wav [--realtime]\n";
}

// Subcommands that talk to the service, and the commands of `invoke` that do.
bool needs_service(const std::string& subcommand, int argc, char** argv) {
  static const std::set<std::string> kSpeaking = {"polish", "transcribe", "stream", "dictate"};
  static const std::set<std::string> kCommands = {"auth_login",   "auth_register", "refresh_me",     "list_tickets",
                                                  "create_ticket", "submit_feedback", "server_health"};
  if (kSpeaking.contains(subcommand)) return true;
  return subcommand == "invoke" && argc >= 3 && kCommands.contains(argv[2]);
}

}  // namespace

int main(int argc, char** argv) {
  std::string subcommand = argc >= 2 ? argv[1] : "";
  // The built-in service, started for this command when it is the one in use and not running; ended with us.
  std::optional<sayvo::service::BuiltinService> service;
  if (needs_service(subcommand, argc, argv)) {
    service.emplace(sayvo::service::default_builtin_service_settings());
    if (auto running = service->ensure_running(); !running) std::cerr << "warning: " << running.error() << '\n';
  }
  if (subcommand == "invoke") return sayvo::cli::invoke(argc, argv);
  if (std::set<std::string>{"cleanup", "format", "lang", "polish"}.contains(subcommand))
    return sayvo::cli::run_text_stage(argc, argv);
  if (subcommand == "transcribe") return sayvo::cli::run_transcribe(argc, argv);
  if (subcommand == "stream") return sayvo::cli::run_stream(argc, argv);
  if (subcommand == "dictate") return sayvo::cli::run_dictate(argc, argv);
  print_usage();
  return 2;
}
