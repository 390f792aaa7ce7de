/*
 * Turns a recording into a transcript by writing it once as a WAV file and then trying uploads in
 * order: Opus encoded on a thread and streamed, Opus from FfmpegTranscoder reading the WAV, then
 * an AAC copy or the WAV itself uploaded with its size. Only the native attempt reports a
 * RecognitionFailure; when that says the service was unreachable or timed out, the fallbacks are
 * skipped. The WAV's guard lives until transcribe_audio returns, so every fallback can still read
 * it.
 */
#include "speech/transcribe_audio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/event_log.h"
#include "core/fd_io.h"
#include "core/identity.h"
#include "speech/external_encoders.h"
#include "speech/opus_encoder.h"
#include "speech/page_channel.h"
#include "speech/prepare_16k.h"
#include "speech/recognition_request.h"
#include "speech/temporary_recording.h"

namespace sayvo::speech {
namespace {

using Transcript = std::expected<std::string, std::string>;

// Copies the WAV to last.wav in the log folder only when TEMBRO_DEBUG_AUDIO is exactly "1"; each
// call overwrites the previous copy, and a failed copy is only logged.
void save_debug_copy(const std::filesystem::path& wav) {
  const char* flag = std::getenv("TEMBRO_DEBUG_AUDIO");
  std::filesystem::path folder = log_folder();
  if (flag == nullptr || std::string_view(flag) != "1" || folder.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::filesystem::path destination = folder / "last.wav";
  std::filesystem::copy_file(wav, destination, std::filesystem::copy_options::overwrite_existing, error);
  if (error)
    log_event("failed to save last wav: " + error.message());
  else
    log_event("saved last wav: " + destination.string());
}

Transcript native_opus(const PreparedAudio& audio, const std::optional<std::string>& token,
                       std::chrono::milliseconds timeout, std::optional<RecognitionFailure>& failure) {
  // These two checks return before any request and leave `failure` empty, so the caller still
  // falls back to ffmpeg.
  if (audio.rate != kSpeechRate) return std::unexpected("unsupported Opus sample rate: " + std::to_string(audio.rate));
  if (audio.samples.empty()) return std::unexpected("empty audio");
  auto [sender, receiver] = make_page_channel();
  bool panicked = false;
  // The encoder writes pages into the channel while the request reads them out; an encoding error
  // is sent as a PageError, so the reader ends the body with it. `panicked` is read only after
  // join, so the thread's write is seen.
  std::thread encoder([&panicked, samples = audio.samples, pages = std::move(sender)]() mutable {
    try {
      if (auto encoded = encode_opus_pages(samples, pages); !encoded) pages.send(PageError{encoded.error()});
    } catch (...) {
      panicked = true;
    }
  });
  // Shared between this function and the body callback, so the reader lives as long as either one
  // holds it.
  auto reader = std::make_shared<ChannelReader>(std::move(receiver));
  // `why` starts as trouble and is copied out only when the request failed.
  RecognitionFailure why = RecognitionFailure::trouble;
  Transcript transcript = transcribe_remote_reader([reader](std::span<char> out) { return reader->read(out); },
                                                   kOggOpus, token, std::nullopt, &why, timeout);
  reader.reset();  // the encoder stops quietly if the request ended early
  // Joined only after the reset, so the encoder can see that the reader is gone and finish.
  encoder.join();
  if (panicked) log_event("native Opus encoder thread panicked");
  if (!transcript) failure = why;
  return transcript;
}

Transcript ffmpeg_opus(const std::filesystem::path& wav, const std::optional<std::string>& token,
                       std::chrono::milliseconds timeout) {
  auto transcoder = FfmpegTranscoder::start(wav);
  if (!transcoder) return std::unexpected(transcoder.error());
  Transcript transcript = transcribe_remote_reader(transcoder->body(), kOggOpus, token, std::nullopt, nullptr, timeout);
  transcoder->finish(transcript.has_value());
  return transcript;
}

Transcript upload_file(const std::filesystem::path& file, const std::string& content_type,
                       const std::optional<std::string>& token, std::chrono::milliseconds timeout) {
  // O_NOFOLLOW makes the open fail when a symlink stands in place of the file.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::string("read audio failed: ") + std::strerror(errno));
  struct stat info {};
  std::uint64_t size = ::fstat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  Transcript transcript = transcribe_remote_reader(
      [fd](std::span<char> out) { return read_some(fd, out.first(std::min<std::size_t>(out.size(), 8192))); },
      content_type, token, size, nullptr, timeout);
  ::close(fd);
  return transcript;
}

}  // namespace

std::expected<std::string, std::string> transcribe_audio(std::span<const float> samples, std::uint32_t sample_rate,
                                                         const std::optional<std::string>& token,
                                                         std::chrono::milliseconds timeout) {
  PreparedAudio audio = prepare_16k(samples, sample_rate);
  // The WAV is written before any attempt because the ffmpeg and file-upload paths read it from
  // disk.
  auto recording = write_temporary_recording(audio.samples, audio.rate, recording_directory());
  if (!recording) return std::unexpected(recording.error());
  const std::filesystem::path& wav = recording->path();
  save_debug_copy(wav);

  std::optional<RecognitionFailure> failure;
  Transcript transcript = native_opus(audio, token, timeout, failure);
  if (!transcript && failure &&
      (*failure == RecognitionFailure::unreachable || *failure == RecognitionFailure::timed_out)) {
    // Another encoding cannot help a service that cannot be reached or did not answer in time: the user hears at
    // once, not after three more attempts as long.
    log_event("remote ASR failed (" + transcript.error() + ")");
    return transcript;
  }
  if (!transcript) {
    log_event("native chunked Opus ASR failed (" + transcript.error() + "); falling back");
    transcript = ffmpeg_opus(wav, token, timeout);
    if (!transcript) {
      log_event("ffmpeg chunked Opus ASR failed (" + transcript.error() + "); falling back");
      // The AAC copy has its own guard and is removed when this block ends; when compression
      // fails, the WAV itself is uploaded as audio/wav.
      std::optional<TemporaryFile> m4a;
      if (auto compressed = compress_to_m4a(wav)) m4a.emplace(std::move(*compressed));
      transcript =
          m4a ? upload_file(m4a->path(), "audio/mp4", token, timeout) : upload_file(wav, "audio/wav", token, timeout);
      if (!transcript) log_event("remote ASR failed (" + transcript.error() + ")");
    }
  }
  return transcript;
}

}  // namespace sayvo::speech
