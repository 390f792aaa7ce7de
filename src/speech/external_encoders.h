#pragma once
// The external encoders of whole recordings: ffmpeg (Ogg Opus on a pipe) and the system's AAC encoder (M4A),
// where the platform names them.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/child_process.h"
#include "core/http_client.h"

namespace sayvo::speech {

// The first of the platform's ffmpeg locations that runs "-version" successfully; "ffmpeg not found" otherwise.
std::expected<std::string, std::string> locate_ffmpeg();

// ffmpeg transcoding a WAV file to 16 kHz mono Ogg Opus on its standard output.
class FfmpegTranscoder {
 public:
  // Errors: "ffmpeg not found", "start ffmpeg failed: {}", "ffmpeg stdout unavailable".
  static std::expected<FfmpegTranscoder, std::string> start(const std::filesystem::path& wav);

  // Reads ffmpeg's output; valid while this object lives.
  BodyReader body();

  // After the upload: closes the pipe, waits for ffmpeg, logs a failed wait or (after a successful upload) a
  // failed exit.
  void finish(bool upload_succeeded);

 private:
  explicit FfmpegTranscoder(ChildProcess child) : child_(std::move(child)) {}
  ChildProcess child_;
};

// Runs the system's AAC encoder; the M4A path when it exited 0 and wrote a non-empty file. Logs either way, and
// says so when the system has none.
// The M4A file is created beforehand (exclusively, 0600, never through a link) so a shared temporary directory
// cannot redirect it; it is removed again when compression fails.
std::optional<std::filesystem::path> compress_to_m4a(const std::filesystem::path& wav);

}  // namespace sayvo::speech
