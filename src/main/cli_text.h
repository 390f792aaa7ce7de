#pragma once
// `sayvo-cli cleanup|format|lang|polish TEXT`: the text stages of the pipeline on their own.

namespace sayvo::cli {

// argv[1] names the stage, argv[2] is the text. Prints the result and a line feed; exit 0.
int run_text_stage(int argc, char** argv);

}  // namespace sayvo::cli
