// sayvo-cli: drives the application without windows, for scripts, benchmarks and black-box tests.

#include <csignal>
#include <iostream>
#include <optional>
#include <set>
#include <string>

#include "core/endpoints.h"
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

// The service address a subcommand (or a command of `invoke`) will use; nothing when it uses none.
std::optional<std::string> service_address(const std::string& subcommand, int argc, char** argv) {
  using namespace sayvo::service;
  if (subcommand == "polish") return polish_url();
  if (subcommand == "transcribe" || subcommand == "stream" || subcommand == "dictate") return asr_url();
  if (subcommand != "invoke" || argc < 3) return std::nullopt;
  static const std::set<std::string> kAccount = {"auth_login", "auth_register", "refresh_me"};
  static const std::set<std::string> kAdmin = {"list_tickets", "create_ticket", "submit_feedback"};
  if (kAccount.contains(argv[2])) return api_url();
  if (kAdmin.contains(argv[2])) return admin_api_url();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // A peer that closes its end (a service, a child's pipe) is an error to handle, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  std::string subcommand = argc >= 2 ? argv[1] : "";
  // The built-in service, started for this command when it is the one in use and not running; ended with us.
  std::optional<sayvo::service::BuiltinService> service;
  if (auto address = service_address(subcommand, argc, argv)) {
    service.emplace(sayvo::service::default_builtin_service_settings());
    if (auto running = service->ensure_running(*address); !running) std::cerr << "warning: " << running.error() << '\n';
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
