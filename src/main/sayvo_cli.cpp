// sayvo-cli: drives the application without windows, for scripts, benchmarks and black-box tests.

#include <iostream>
#include <set>
#include <string>

#include "main/cli_dictate.h"
#include "main/cli_invoke.h"
#include "main/cli_speech.h"
#include "main/cli_text.h"

namespace {

void print_usage() {
  std::cerr << "usage: sayvo-cli invoke COMMAND [JSON-ARGS]\n"
               "       sayvo-cli cleanup|format|lang|polish TEXT\n"
               "       sayvo-cli transcribe FILE.wav\n"
               "       sayvo-cli stream FILE.wav [--realtime]\n"
               "       sayvo-cli dictate FILE.wav [--realtime]\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string subcommand = argc >= 2 ? argv[1] : "";
  if (subcommand == "invoke") return sayvo::cli::invoke(argc, argv);
  if (std::set<std::string>{"cleanup", "format", "lang", "polish"}.contains(subcommand))
    return sayvo::cli::run_text_stage(argc, argv);
  if (subcommand == "transcribe") return sayvo::cli::run_transcribe(argc, argv);
  if (subcommand == "stream") return sayvo::cli::run_stream(argc, argv);
  if (subcommand == "dictate") return sayvo::cli::run_dictate(argc, argv);
  print_usage();
  return 2;
}
