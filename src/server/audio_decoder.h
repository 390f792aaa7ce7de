#pragma once
// Upload bodies decoded into 16 kHz mono 16-bit samples while they arrive. One decoder per request, used by
// that request's thread only.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace sayvo::server {

constexpr std::uint32_t kRecognitionRate = 16000;

// Receives decoded samples (16 kHz, mono) as soon as they are decoded; may be called many times.
using SampleSink = std::function<std::expected<void, std::string>(std::span<const std::int16_t> samples)>;

class AudioDecoder {
 public:
  virtual ~AudioDecoder() = default;
  // The next bytes of the body, of any length (a page may be split anywhere). An error text when the bytes cannot
  // be audio of this kind, or when the sink fails (its error is returned unchanged).
  virtual std::expected<void, std::string> feed(std::span<const char> bytes, const SampleSink& sink) = 0;
  // The end of the body: flushes what is held back. An error text when the stream is truncated or held no audio
  // header at all. An empty but well-formed stream is not an error here (the caller decides).
  virtual std::expected<void, std::string> finish(const SampleSink& sink) = 0;
};

// Ogg Opus (libogg + libopus), mono or stereo, any input rate (Opus decodes at 16 kHz directly); pre-skip honoured.
std::unique_ptr<AudioDecoder> make_ogg_opus_decoder();
// RIFF WAVE: 16/24/32-bit integer PCM or 32-bit float, any channel count and rate (mixed to mono, resampled).
std::unique_ptr<AudioDecoder> make_wav_decoder();
// Anything ffmpeg reads (M4A/AAC): the body goes to a private temporary file (0600) in `temp_dir`, and ffmpeg
// (found on PATH, started with an argv array) decodes it at the end. The file is removed in every case.
std::unique_ptr<AudioDecoder> make_ffmpeg_decoder(std::filesystem::path temp_dir);

}  // namespace sayvo::server
