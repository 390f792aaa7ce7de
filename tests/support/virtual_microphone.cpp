/*
 * Builds a throwaway PulseAudio server whose state, socket and log all live in one private
 * temporary directory. start writes the server's startup script and points PULSE_SERVER at its
 * socket, then launch runs the daemon and polls pactl until it answers. The object owns the
 * server's pid: stop_server kills and reaps it, and restart and the destructor both go through
 * stop_server. play and set_default_source act on that running server with paplay and pactl.
 */
#include "support/virtual_microphone.h"

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "core/child_process.h"
#include "support/subprocess.h"

namespace sayvo::testing {

std::unique_ptr<VirtualMicrophone> VirtualMicrophone::start(std::uint32_t rate, int channels, std::string& why_not,
                                                            const std::string& format) {
  // Plain new is used because the constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<VirtualMicrophone> mic(new VirtualMicrophone);
  const std::string run = mic->run_.path().string();
  std::filesystem::create_directories(mic->run_ / "home");
  std::filesystem::create_directories(mic->run_ / "runtime");
  // Restricted to the owner, as a runtime directory is expected to be.
  std::filesystem::permissions(mic->run_ / "runtime", std::filesystem::perms::owner_all);
  // The script opens the socket inside the run directory and adds a null sink as the default
  // speaker. A null source at the requested rate, channels and format acts as the silent
  // microphone. fakemic sits over it, fed by whatever is played into its uplink sink fakemic_in.
  write_text(mic->run_ / "fakemic.pa",
             "load-module module-native-protocol-unix auth-anonymous=1 socket=" + run +
                 "/pulse.sock\n"
                 "load-module module-null-sink sink_name=speaker sink_properties=device.description=FakeSpeaker\n"
                 "load-module module-null-source source_name=silence rate=" +
                 std::to_string(rate) + " channels=" + std::to_string(channels) + " format=" + format +
                 " max_latency_msec=20 description=Silence\n"
                 "load-module module-virtual-source source_name=fakemic master=silence uplink_sink=fakemic_in "
                 "format=" +
                 format +
                 " source_properties=device.description=FakeMic\n"
                 "set-default-sink speaker\nset-default-source fakemic\n");

  // Set before the launch, so the pactl readiness probe and later paplay and pactl calls reach
  // this server rather than the user's.
  mic->pulse_server_.emplace("PULSE_SERVER", ("unix:" + run + "/pulse.sock").c_str());
  why_not = mic->launch();
  if (!why_not.empty()) return nullptr;
  return mic;
}

std::string VirtualMicrophone::launch() {
  const std::string run = run_.path().string();
  // The server keeps its state under these; the test's own stay as they are.
  ScopedEnv home("HOME", (run + "/home").c_str());
  ScopedEnv runtime("XDG_RUNTIME_DIR", (run + "/runtime").c_str());
  auto server = ChildProcess::start({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F",
                                     run + "/fakemic.pa", "--log-target=file:" + run + "/pulse.log"},
                                    {ChildOutput::discard, ChildOutput::discard, true});
  if (!server) return "pulseaudio cannot start: " + server.error();
  // Taken over: this object stops and reaps the server itself.
  server_ = server->release();
  // Up to 100 probes 50 ms apart, about five seconds, before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (run_process({"/usr/bin/pactl", "info"}).exit_code == 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the server is another process coming up
  }
  return "pulseaudio did not come up: " + read_text(run_ / "pulse.log");
}

void VirtualMicrophone::stop_server() {
  // A pid of -1 means no server, so stopping twice (a restart that failed, then the destructor)
  // does nothing the second time.
  if (server_ <= 0) return;
  ::kill(server_, SIGTERM);
  ::waitpid(server_, nullptr, 0);
  server_ = -1;
}

bool VirtualMicrophone::restart() {
  stop_server();
  // The same script, socket path and PULSE_SERVER are reused, so clients reconnect to the same
  // address.
  return launch().empty();
}

VirtualMicrophone::~VirtualMicrophone() { stop_server(); }

bool VirtualMicrophone::play(const std::filesystem::path& wav) {
  return run_process({"/usr/bin/paplay", "-d", "fakemic_in", wav.string()}).exit_code == 0;
}

bool VirtualMicrophone::set_default_source(const std::string& name) {
  return run_process({"/usr/bin/pactl", "set-default-source", name}).exit_code == 0;
}

}  // namespace sayvo::testing
