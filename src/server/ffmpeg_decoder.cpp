// Containers we do not parse ourselves (M4A/AAC and the like) go through ffmpeg. The body is written to a private
// file first because MP4 keeps its index at the end, where a pipe could not seek to it.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "core/child_process.h"
#include "core/fd_io.h"
#include "server/audio_decoder.h"

namespace sayvo::server {
namespace {

constexpr std::size_t kReadBlockBytes = 64 * 1024;
// ffmpeg decodes minutes of audio in seconds; one that stalls on a crafted file is stopped after this long.
constexpr std::chrono::seconds kDecodeDeadline{120};
constexpr int kNameAttempts = 8;
// Demuxers for plain audio files only. Playlist and concatenation formats (HLS, concat, ...) would let an
// upload make ffmpeg open other files or URLs; ffmpeg refuses every format not listed here.
constexpr const char* kAllowedFormats = "mov,matroska,ogg,mp3,aac,flac,wav,w64,caf,aiff,amr,asf";

std::string random_name() {
  std::random_device device;
  std::uint64_t value = (std::uint64_t(device()) << 32) ^ device();
  char name[40];
  std::snprintf(name, sizeof name, "upload-%016llx.audio", static_cast<unsigned long long>(value));
  return name;
}

std::string error_text(int error) { return std::string(std::strerror(error)); }

class FfmpegDecoder final : public AudioDecoder {
 public:
  explicit FfmpegDecoder(std::filesystem::path temp_dir) : temp_dir_(std::move(temp_dir)) {}
  ~FfmpegDecoder() override { remove_file(); }
  FfmpegDecoder(const FfmpegDecoder&) = delete;
  FfmpegDecoder& operator=(const FfmpegDecoder&) = delete;

  std::expected<void, std::string> feed(std::span<const char> bytes, const SampleSink&) override {
    if (failure_) return std::unexpected(*failure_);
    auto written = write_all(bytes);
    if (!written) {
      failure_ = written.error();
      remove_file();
    }
    return written;
  }

  std::expected<void, std::string> finish(const SampleSink& sink) override {
    if (failure_) return std::unexpected(*failure_);
    auto decoded = decode(sink);
    remove_file();
    if (!decoded) failure_ = decoded.error();
    return decoded;
  }

 private:
  std::expected<void, std::string> create_file() {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      std::filesystem::path path = temp_dir_ / random_name();
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        fd_ = fd;
        path_ = path;
        return {};
      }
      if (errno != EEXIST)
        return std::unexpected("create temporary audio file in " + temp_dir_.string() + ": " + error_text(errno));
    }
    return std::unexpected("create temporary audio file in " + temp_dir_.string() + ": no free name");
  }

  std::expected<void, std::string> write_all(std::span<const char> bytes) {
    if (path_.empty()) {
      auto created = create_file();
      if (!created) return created;
    }
    if (auto written = sayvo::write_all(fd_, std::string_view(bytes.data(), bytes.size())); !written)
      return std::unexpected("write temporary audio file: " + written.error());
    return {};
  }

  std::expected<void, std::string> decode(const SampleSink& sink) {
    if (path_.empty()) return std::unexpected(std::string("undecodable audio (empty body)"));
    close_file();
    // "file:" keeps a name with a colon from being read as another protocol.
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path_, error);
    if (error) return std::unexpected("resolve temporary audio file: " + error.message());
    std::string input = "file:" + absolute.string();
    auto child = ChildProcess::start(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file", "-format_whitelist",
         kAllowedFormats, "-i", input, "-f", "s16le", "-ac", "1", "-ar", std::to_string(kRecognitionRate), "-"},
        {ChildOutput::pipe, ChildOutput::discard, true});
    if (!child) {
      if (child.error() == error_text(ENOENT)) return std::unexpected("ffmpeg not found: " + child.error());
      return std::unexpected("cannot start ffmpeg: " + child.error());
    }
    auto streamed = stream_samples(child->stdout_fd(), sink, std::chrono::steady_clock::now() + kDecodeDeadline);
    if (!streamed) child->kill();  // a stalled or unwanted decode ends now, not at its own pace
    // On a sink failure the pipe closes here, so ffmpeg stops at its next write instead of finishing the file.
    child->close_stdout();
    auto status = child->wait();
    if (!streamed) return streamed;
    if (!status) return std::unexpected("wait for ffmpeg: " + status.error());
    if (!status->success()) return std::unexpected("undecodable audio (ffmpeg " + status->display() + ")");
    return {};
  }

  // Little-endian 16-bit samples; a read may end in the middle of one, so its first byte waits for the next.
  static std::expected<void, std::string> stream_samples(int fd, const SampleSink& sink,
                                                         std::chrono::steady_clock::time_point deadline) {
    std::vector<char> buffer(kReadBlockBytes);
    std::vector<std::int16_t> samples;
    std::size_t held = 0;
    while (true) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd readable{fd, POLLIN, 0};
      int ready = left.count() > 0 ? ::poll(&readable, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return std::unexpected(std::string("undecodable audio (ffmpeg took too long)"));
      auto count = read_some(fd, std::span<char>(buffer.data() + held, buffer.size() - held));
      if (!count) return std::unexpected("read ffmpeg output: " + count.error());
      if (*count == 0) return {};
      std::size_t available = held + *count;
      samples.resize(available / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        auto low = static_cast<unsigned char>(buffer[2 * i]);
        auto high = static_cast<unsigned char>(buffer[2 * i + 1]);
        samples[i] = std::int16_t(low | (high << 8));
      }
      held = available % 2;
      if (held) buffer[0] = buffer[available - 1];
      if (samples.empty()) continue;
      auto delivered = sink(samples);
      if (!delivered) return delivered;
    }
  }

  void close_file() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void remove_file() {
    close_file();
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
  }

  std::filesystem::path temp_dir_;
  std::filesystem::path path_;  // empty until the first bytes arrive
  int fd_ = -1;
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<AudioDecoder> make_ffmpeg_decoder(std::filesystem::path temp_dir) {
  return std::make_unique<FfmpegDecoder>(std::move(temp_dir));
}

}  // namespace sayvo::server
