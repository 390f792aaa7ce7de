/*
 * Finds a working ffmpeg and runs it as a child process that transcodes a WAV file to Ogg Opus on
 * its standard output, or runs the system AAC encoder to write an M4A file beside the WAV.
 * FfmpegTranscoder::start launches the child and body() hands its output descriptor to the
 * uploader as a reader. finish() must come after the upload: it closes the pipe and reaps the
 * child within 30 seconds.
 */
#include "speech/external_encoders.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/event_log.h"
#include "core/fd_io.h"
#include "platform/media_tools.h"

namespace sayvo::speech {
namespace {

// Encoding a dictation takes ffmpeg well under a second; this long means it hangs.
constexpr std::chrono::seconds kFfmpegEndsWithin{30};

}  // namespace

std::expected<std::string, std::string> locate_ffmpeg() {
  for (const std::string& candidate : platform::ffmpeg_locations()) {
    // A candidate without a slash is a bare program name and is looked up on PATH; any other is
    // run as given. A failed launch or a non-zero exit moves on to the next candidate.
    const bool search_path = candidate.find('/') == std::string::npos;
    auto status = run_to_completion({candidate, "-version"}, search_path);
    if (status && status->success()) return candidate;
  }
  return std::unexpected("ffmpeg not found");
}

std::expected<FfmpegTranscoder, std::string> FfmpegTranscoder::start(const std::filesystem::path& wav) {
  auto program = locate_ffmpeg();
  if (!program) return std::unexpected(program.error());
  std::vector<std::string> argv = {*program, "-hide_banner", "-loglevel", "error", "-i",      wav.string(),   "-ar",
                                   "16000",  "-ac",          "1",         "-c:a",  "libopus", "-application", "voip",
                                   "-b:a",   "16000",        "-vbr",      "on",    "-f",      "ogg",          "pipe:1"};
  // PATH lookup is requested only when the located program is exactly "ffmpeg", the bare name.
  auto child = ChildProcess::start(argv, {ChildOutput::pipe, ChildOutput::discard, *program == "ffmpeg"});
  if (!child) return std::unexpected("start ffmpeg failed: " + child.error());
  if (child->stdout_fd() < 0) return std::unexpected("ffmpeg stdout unavailable");
  return FfmpegTranscoder(std::move(*child));
}

BodyReader FfmpegTranscoder::body() {
  int fd = child_.stdout_fd();
  // The lambda copies only the descriptor, which stays usable until finish() closes it.
  return [fd](std::span<char> out) { return read_some(fd, out); };
}

void FfmpegTranscoder::finish(bool upload_succeeded) {
  child_.close_stdout();  // an ffmpeg still writing gets EPIPE and ends
  // An ffmpeg that neither ends nor writes would hold the dictation forever.
  auto status = child_.wait_for(kFfmpegEndsWithin);
  if (!status)
    log_event("ffmpeg wait failed: " + status.error());
  else if (upload_succeeded && !status->success())
    log_event("ffmpeg exited after upload with status " + status->display());
}

std::optional<std::filesystem::path> compress_to_m4a(const std::filesystem::path& wav) {
  const std::string encoder = platform::system_aac_encoder();
  if (encoder.empty()) {
    log_event("no AAC encoder on this system — uploading WAV");
    return std::nullopt;
  }
  std::filesystem::path m4a = wav;
  m4a.replace_extension("m4a");
  // The file is created empty and closed at once, so the encoder writes into a file this process
  // made exclusively. An existing file or link at that path makes the open fail, and the WAV is
  // uploaded instead.
  int fd = ::open(m4a.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  if (ok) {
    ::close(fd);
    auto status =
        run_to_completion({encoder, "-f", "m4af", "-d", "aac", "-b", "32000", wav.string(), m4a.string()}, false);
    std::error_code error;
    auto size = std::filesystem::file_size(m4a, error);
    // An encoder that exits 0 but leaves an empty file still counts as a failure, and the file
    // created above is removed.
    ok = status && status->success() && !error && size > 0;
    if (ok) {
      log_event("compressed to AAC m4a: " + std::to_string(size) + " bytes");
      return m4a;
    }
    std::filesystem::remove(m4a, error);
  }
  log_event("afconvert failed — uploading WAV");
  return std::nullopt;
}

}  // namespace sayvo::speech
