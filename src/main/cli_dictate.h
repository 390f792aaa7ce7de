#pragma once
// `sayvo-cli dictate FILE.wav [--realtime]`: one whole dictation through the real pipeline, the file standing in
// for the microphone. Prints the RecordingSummary JSON.

namespace sayvo::cli {

int run_dictate(int argc, char** argv);

}  // namespace sayvo::cli
