/*
 * Runs one text stage of the pipeline on a string from the command line. cleanup, format and lang
 * use no stored data. polish also loads the saved dictionary and token, as the pipeline would.
 */
#include "main/cli_text.h"

#include <iostream>
#include <string>

#include "app/app_state.h"
#include "app/startup.h"
#include "platform/headless/headless_shell.h"
#include "text/cleanup.h"
#include "text/polish.h"

namespace sayvo::cli {
namespace {

// The stored dictionary and token, as the pipeline would use them.
Store load_user_store() {
  AppState state(platform::make_system_services());
  platform::HeadlessShell shell(nullptr);
  load_app_store(shell, state);
  return state.account.snapshot();
}

}  // namespace

int run_text_stage(int argc, char** argv) {
  // argv[1] is read before the argument count is checked, so callers must pass at least two
  // arguments.
  std::string stage = argv[1];
  if (argc != 3) {
    std::cerr << "usage: sayvo-cli " << stage << " TEXT\n";
    return 2;
  }
  std::string text = argv[2];
  std::string result;
  if (stage == "cleanup") {
    result = text::fast_short_cleanup(text);
  } else if (stage == "format") {
    result = text::basic_sentence_format(text);
  } else if (stage == "lang") {
    result = text::detect_lang(text);
  } else {
    // Any stage name other than the three above is treated as polish.
    Store store = load_user_store();
    result = text::polish_transcript(text, text::detect_lang(text), store.dictionary, store.token);
  }
  std::cout << result << '\n';
  return 0;
}

}  // namespace sayvo::cli
