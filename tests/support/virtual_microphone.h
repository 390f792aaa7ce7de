#pragma once
// A PulseAudio server of the test's own, on a private socket, whose default source "FakeMic" is fed by playing
// files into the sink "fakemic_in": real time and bit-exact. The test process's libpulse talks to it through
// PULSE_SERVER for the life of this object.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/temp_dir.h"

namespace sayvo::testing {

class VirtualMicrophone {
 public:
  // nullopt (with the reason in `why_not`) when pulseaudio is not installed or does not come up. `format` is
  // the source's sample format in PulseAudio's names ("s16le", "float32le", "s32le", "s24le").
  static std::unique_ptr<VirtualMicrophone> start(std::uint32_t rate, int channels, std::string& why_not,
                                                  const std::string& format = "s16le");
  ~VirtualMicrophone();

  // Plays a WAV file into the microphone and waits until it has been played.
  bool play(const std::filesystem::path& wav);
  // Stops the server and starts it again on the same socket, as a sound server restart does.
  bool restart();
  // Makes another source the default: "silence" (a second, silent microphone) or "fakemic".
  bool set_default_source(const std::string& name);

 private:
  VirtualMicrophone() = default;
  std::string launch();  // empty, or why the server did not come up
  void stop_server();
  TempDir run_;
  pid_t server_ = -1;
  std::optional<ScopedEnv> pulse_server_;
};

}  // namespace sayvo::testing
