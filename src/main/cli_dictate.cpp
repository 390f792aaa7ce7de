/*
 * Runs one dictation without windows. A file-backed microphone replaces the system audio service,
 * and the app state and store are loaded as in the desktop app. Then start_recording and
 * finish_recording are driven through the command table. The audio thread advances on the file's
 * own clock, so the driver polls for readiness and for the end of the file. The final summary is
 * printed on standard output.
 */
#include "main/cli_dictate.h"

#include <chrono>
#include <cstring>
#include <future>
#include <iostream>
#include <thread>

#include "app/app_state.h"
#include "app/startup.h"
#include "audio/capture.h"
#include "audio/monitor.h"
#include "core/event_log.h"
#include "platform/file/file_audio_host.h"
#include "platform/headless/headless_shell.h"

namespace sayvo::cli {
namespace {

using namespace std::chrono_literals;

// Waits for the audio thread to reach a state (it is driven by the file's clock, not by us).
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds limit) {
  // Polls every 5 ms. The condition is tested before the deadline, so a condition that is already
  // true returns at once, even with a zero limit.
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

CommandResult call(const CommandTable& table, platform::Shell& shell, AppState& state, std::string_view name) {
  std::promise<CommandResult> result;
  // dispatch may complete on another thread. The promise carries the result back, and get() blocks
  // the caller until the callback has set it.
  table.dispatch({shell, state}, name, Json::object(), [&](CommandResult r) { result.set_value(std::move(r)); });
  return result.get_future().get();
}

}  // namespace

int run_dictate(int argc, char** argv) {
  // --realtime is recognised only as the third argument. Any other fourth argument falls through
  // to the usage message.
  bool realtime = argc == 4 && std::strcmp(argv[3], "--realtime") == 0;
  if (argc != 3 && !realtime) {
    std::cerr << "usage: sayvo-cli dictate FILE.wav [--realtime]\n";
    return 2;
  }
  auto microphone = std::make_shared<platform::FileAudioHost>(argv[2], platform::FileAudioOptions{realtime, true});
  // Asking for the device up front stops with the host's error before any application state is
  // built.
  if (auto device = microphone->default_input_device(); !device) {
    std::cerr << "error: " << device.error() << '\n';
    return 1;
  }
  platform::PlatformServices services = platform::make_system_services();
  services.audio = microphone;
  AppState state(services);
  platform::HeadlessShell shell([](std::string_view event, const OrderedJson& payload) {
    if (event == "audio-level") return;  // thirty a second: too many to print
    std::string line = "event: " + std::string(event) + " " + to_compact(payload) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  });
  CommandTable commands = make_command_table();
  load_app_store(shell, state);
  log_event("dictate: typing through " + services.keyboard->name());

  // The monitor is forced on so that a capture stream exists. start_recording is sent only once
  // the stream reports ready.
  audio::ensure_audio_monitor(shell, state.microphone, audio::MonitorStart::force, true);
  int status = 1;
  if (!wait_until([&] { return state.microphone.capture_ready(); }, 5s)) {
    std::cerr << "error: the file-backed microphone did not start\n";
  } else if (auto started = call(commands, shell, state, "start_recording"); !started) {
    std::cerr << "error: " << started.error() << '\n';
  } else {
    // The file is cued only after start_recording has succeeded.
    microphone->cue();
    // The wait's result is ignored: after 120 s, finish_recording is sent whatever state the file
    // is in.
    wait_until([&] { return microphone->finished(); }, 120s);
    auto summary = call(commands, shell, state, "finish_recording");
    if (summary) {
      std::cout << to_compact(*summary) << '\n';
      status = 0;
    } else {
      std::cerr << "error: " << summary.error() << '\n';
    }
  }
  // Reached on every path once the state exists, so its background threads are stopped before the
  // state is destroyed at the end of this scope.
  state.threads.stop();
  return status;
}

}  // namespace sayvo::cli
