#pragma once
// Audio input: the default input device, its default configuration, and a callback-driven input stream.
// Linux: libpulse (PulseAudio or PipeWire's pulse server); SAYVO_AUDIO_FILE: a WAV file played at real-time
// pace; tests: a scriptable fake.
//
// Queries and stream building may block briefly on IPC (monitor thread). Data callbacks run on the library's
// audio thread: they must not block, log or emit. The error callback is called at most once per stream; the
// stream stops delivering after it. Destroying an InputStream releases it; no callback runs after that.
// Error texts are the library's own.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace sayvo::platform {

enum class SampleFormat { f32, i16, u16, other };

struct InputConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::f32;
  std::string format_name;  // "F32", "I16", "U16", or the library's short name ("I32", "U8", ...)
};

struct InputCallbacks {
  // Interleaved blocks; only the one matching the stream's format is called.
  std::function<void(std::span<const float>)> on_f32;
  std::function<void(std::span<const std::int16_t>)> on_i16;
  std::function<void(std::span<const std::uint16_t>)> on_u16;
  std::function<void(const std::string&)> on_error;
  // The system's default input device is now another one; this stream stays on the old one. Audio thread.
  std::function<void()> on_default_device_changed;
};

class InputStream {
 public:
  virtual ~InputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  // The default input device's display name; nullopt when there is none; an error when the audio system
  // cannot be asked.
  virtual std::expected<std::optional<std::string>, std::string> default_input_device() = 0;
  // The default input device's format; an error when there is no such device or the audio system cannot be asked.
  virtual std::expected<InputConfig, std::string> default_input_config() = 0;
  // A stream on the default input with `config`'s channels, rate and format.
  virtual std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputConfig& config,
                                                                                      InputCallbacks callbacks) = 0;
};

// The backend chosen from the environment: SAYVO_AUDIO_FILE set → the file, else the system's audio server.
std::shared_ptr<AudioHost> make_system_audio_host();

// The WAV file at `path` as a microphone: its rate and channels are the default configuration; blocks arrive at
// real-time pace, then silence.
std::shared_ptr<AudioHost> make_file_audio_host(std::string path);

}  // namespace sayvo::platform
