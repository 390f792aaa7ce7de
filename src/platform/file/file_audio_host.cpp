// A WAV file as the microphone, for sayvo-cli and tests without a sound card: the file's rate and channels are
// the default configuration, blocks of 10 ms arrive at real-time pace from a thread of the stream's own, and
// silence follows the end of the file.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/audio_host.h"
#include "speech/wav_reader.h"

namespace sayvo::platform {
namespace {

class FileInputStream final : public InputStream {
 public:
  FileInputStream(std::shared_ptr<const speech::WavAudio> audio, InputCallbacks callbacks)
      : audio_(std::move(audio)), callbacks_(std::move(callbacks)) {}

  ~FileInputStream() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> play() override {
    if (!thread_.joinable()) thread_ = std::thread([this] { deliver(); });
    return {};
  }

 private:
  void deliver() {
    const std::size_t channels = audio_->channels;
    const std::size_t frames_per_block = std::max<std::uint32_t>(audio_->rate / 100, 1);
    std::vector<float> block(frames_per_block * channels);
    std::size_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      for (std::size_t i = 0; i < frames_per_block; ++i, ++frame)
        for (std::size_t c = 0; c < channels; ++c)
          block[i * channels + c] = frame < audio_->frames() ? audio_->interleaved[frame * channels + c] : 0.0f;
      callbacks_.on_f32(block);
      next += std::chrono::milliseconds(10);
      std::unique_lock lock(mutex_);
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
  }

  std::shared_ptr<const speech::WavAudio> audio_;
  InputCallbacks callbacks_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

class FileAudioHost final : public AudioHost {
 public:
  explicit FileAudioHost(std::string path) : path_(std::move(path)) {}

  std::expected<std::optional<std::string>, std::string> default_input_device() override {
    auto audio = load();
    if (!audio) return std::unexpected(audio.error());
    return std::optional<std::string>("WAV file " + path_);
  }

  std::expected<InputConfig, std::string> default_input_config() override {
    auto audio = load();
    if (!audio) return std::unexpected(audio.error());
    return InputConfig{(*audio)->channels, (*audio)->rate, SampleFormat::f32, "F32"};
  }

  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputConfig&,
                                                                              InputCallbacks callbacks) override {
    auto audio = load();
    if (!audio) return std::unexpected(audio.error());
    return std::make_unique<FileInputStream>(*audio, std::move(callbacks));
  }

 private:
  std::expected<std::shared_ptr<const speech::WavAudio>, std::string> load() {
    std::lock_guard lock(mutex_);
    if (!audio_) {
      auto read = speech::read_wav(path_);
      if (!read) return std::unexpected(read.error());
      audio_ = std::make_shared<const speech::WavAudio>(std::move(*read));
    }
    return audio_;
  }

  std::string path_;
  std::mutex mutex_;
  std::shared_ptr<const speech::WavAudio> audio_;
};

}  // namespace

std::shared_ptr<AudioHost> make_file_audio_host(std::string path) {
  return std::make_shared<FileAudioHost>(std::move(path));
}

}  // namespace sayvo::platform
