// sayvo-cli: drives the application without windows, for scripts, benchmarks and black-box tests.

#include <cstring>
#include <iostream>

#include "main/cli_invoke.h"

namespace {

void print_usage() {
  std::cerr << "usage: sayvo-cli invoke COMMAND [JSON-ARGS]\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "invoke") == 0) return sayvo::cli::invoke(argc, argv);
  print_usage();
  return 2;
}
