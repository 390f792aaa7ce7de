/*
 * Keeps a dictation on disk as Ogg Opus and later streams that file to the recognition service.
 * keep_recording resamples to 16 kHz and runs the Opus encoder on a second thread. That thread
 * feeds pages through the bounded page channel, and the calling thread writes them to the file.
 * transcribe_kept_recording reads the file back as a request body.
 */
#include "speech/kept_recording.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <variant>

#include "core/fd_io.h"
#include "speech/opus_encoder.h"
#include "speech/page_channel.h"
#include "speech/prepare_16k.h"
#include "speech/recognition_request.h"

namespace sayvo::speech {

std::expected<void, std::string> keep_recording(std::span<const float> samples, std::uint32_t rate,
                                                const std::filesystem::path& path) {
  PreparedAudio audio = prepare_16k(samples, rate);
  if (audio.samples.empty()) return std::unexpected("empty audio");
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("cannot keep the recording: " + std::string(std::strerror(errno)));
  auto [sender, receiver] = make_page_channel();
  std::expected<void, std::string> encoded;
  std::thread encoder(
      [&encoded, &audio, pages = std::move(sender)]() mutable { encoded = encode_opus_pages(audio.samples, pages); });
  std::expected<void, std::string> written;
  // Drained to the end even after a failed write, so the encoder never waits on a full channel.
  while (std::optional<PageMessage> message = receiver.recv()) {
    // The first error wins: once writing has failed, later errors and pages are ignored but still
    // taken off the channel.
    if (auto* error = std::get_if<PageError>(&*message)) {
      if (written) written = std::unexpected(error->message);
      continue;
    }
    const auto& page = std::get<std::vector<std::uint8_t>>(*message);
    if (written) written = write_all(fd, std::string_view(reinterpret_cast<const char*>(page.data()), page.size()));
  }
  encoder.join();
  // An encoder failure is returned rather than sent as a page, so it is checked only after the
  // join, and only when every write succeeded.
  if (written && !encoded) written = std::unexpected(encoded.error());
  if (::close(fd) != 0 && written)
    written = std::unexpected("cannot keep the recording: " + std::string(std::strerror(errno)));
  // Any failure, including one from close, removes the partial file so no truncated recording
  // stays behind.
  if (!written) ::unlink(path.c_str());
  return written;
}

std::expected<std::string, std::string> transcribe_kept_recording(const std::filesystem::path& path,
                                                                  const std::optional<std::string>& token,
                                                                  RecognitionFailure* failure) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected("the kept recording is gone: " + std::string(std::strerror(errno)));
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(path, error);
  // The size is passed only when it could be read; the descriptor is closed only after the request
  // call has returned.
  auto transcript = transcribe_remote_reader([fd](std::span<char> out) { return read_some(fd, out); }, kOggOpus, token,
                                             error ? std::nullopt : std::optional<std::uint64_t>(size), failure);
  ::close(fd);
  return transcript;
}

}  // namespace sayvo::speech
