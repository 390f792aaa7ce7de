#pragma once
// `sayvo-cli invoke COMMAND [JSON-ARGS]`: one command through the real dispatcher with a headless shell, the
// real store and the real credential store.

namespace sayvo::cli {

// Prints the result as compact JSON on standard output (exit 0), or "error: <text>" on standard error
// (exit 1). Every event prints "event: <name> <payload-json>" on standard error.
int invoke(int argc, char** argv);

}  // namespace sayvo::cli
