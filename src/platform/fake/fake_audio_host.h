#pragma once
// A scripted audio host for tests: any device name, configuration and failure; blocks are delivered by the test
// on its own thread, standing in for the audio thread.

#include <chrono>
#include <mutex>
#include <vector>

#include "platform/audio_host.h"

namespace sayvo::platform {

class FakeAudioHost final : public AudioHost {
 public:
  struct Script {
    std::optional<std::string> device = "Fake Microphone";
    std::optional<std::string> device_error;  // the audio system cannot be asked
    InputConfig config{2, 48000, SampleFormat::f32, "F32"};
    std::optional<std::string> config_error;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
  };

  std::expected<std::optional<std::string>, std::string> default_input_device() override;
  std::expected<InputConfig, std::string> default_input_config() override;
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputConfig& config,
                                                                              InputCallbacks callbacks) override;

  void set_script(Script script);

  // Deliver to the newest playing stream; false when none plays.
  bool deliver_f32(std::span<const float> block);
  bool deliver_i16(std::span<const std::int16_t> block);
  bool deliver_u16(std::span<const std::uint16_t> block);
  bool fail_stream(const std::string& error);

  std::size_t streams_built() const;
  std::size_t streams_alive() const;
  // A rebuild releases the old stream only after the new one plays: wait for the count to settle.
  bool wait_for_streams_alive(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  struct StreamState;
  class FakeStream;
  std::shared_ptr<StreamState> newest_playing() const;
  template <typename Sample>
  bool deliver(std::span<const Sample> block, std::function<void(std::span<const Sample>)> InputCallbacks::*callback);

  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::weak_ptr<StreamState>> streams_;
  std::size_t built_ = 0;
};

}  // namespace sayvo::platform
