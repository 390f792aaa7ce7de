#pragma once
// `sayvo-cli transcribe FILE.wav` and `sayvo-cli stream FILE.wav [--realtime]`.

namespace sayvo::cli {

int run_transcribe(int argc, char** argv);
int run_stream(int argc, char** argv);

}  // namespace sayvo::cli
