// A WAV file as the microphone, for sayvo-cli and tests without a sound card: the file's rate and channels are
// the default configuration, blocks of 10 ms arrive from a thread of the stream's own, and silence follows the
// end of the file.

#include "platform/file/file_audio_host.h"

#include <chrono>
#include <condition_variable>
#include <thread>

namespace sayvo::platform {
namespace {

// The stream a FileAudioHost builds. play() starts one worker thread that cuts the shared decoded
// audio into 10 ms blocks and passes each block to on_f32, and the destructor stops and joins that
// thread.
class FileInputStream final : public InputStream {
 public:
  // cued and finished are the host's own flags, held jointly, so cue() on the host reaches a
  // stream that is already running and the host's finished() sees what this stream reports.
  FileInputStream(std::shared_ptr<const WavAudio> audio, InputCallbacks callbacks, FileAudioOptions options,
                  std::shared_ptr<std::atomic<bool>> cued, std::shared_ptr<std::atomic<bool>> finished)
      : audio_(std::move(audio)),
        callbacks_(std::move(callbacks)),
        options_(options),
        cued_(std::move(cued)),
        finished_(std::move(finished)) {}

  ~FileInputStream() override {
    {
      std::lock_guard lock(mutex_);
      // stopping_ is set under the mutex before the notify, so the worker's wait_until predicate
      // sees it and returns at once instead of sleeping to its deadline; the join then ends every
      // use of this object by the thread.
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  std::expected<void, std::string> play() override {
    // A second play() keeps the running thread rather than starting another.
    if (!thread_.joinable()) thread_ = std::thread([this] { deliver(); });
    return {};
  }

 private:
  void deliver() {
    const std::size_t channels = audio_->channels;
    // Example: at 44100 Hz a block is 441 frames, which is 10 ms; a rate below 100 would give 0
    // frames, so the block is held to at least 1.
    const std::size_t frames_per_block = std::max<std::uint32_t>(audio_->rate / 100, 1);
    std::vector<float> block(frames_per_block * channels);
    std::size_t frame = 0;
    auto next = std::chrono::steady_clock::now();
    for (;;) {
      // This is decided once per block: before the cue (when waiting for one), or once every frame
      // has gone out, the whole block is silence.
      bool playing_file = (!options_.wait_for_cue || cued_->load()) && frame < audio_->frames();
      for (std::size_t i = 0; i < frames_per_block; ++i) {
        for (std::size_t c = 0; c < channels; ++c)
          block[i * channels + c] =
              playing_file && frame < audio_->frames() ? audio_->interleaved[frame * channels + c] : 0.0f;
        if (playing_file) ++frame;
      }
      callbacks_.on_f32(block);
      // finished is set only after on_f32 has received the block holding the last frame.
      if (playing_file && frame >= audio_->frames()) finished_->store(true);
      bool paced = options_.realtime || !playing_file;
      // Silence is always paced. File blocks are paced too unless realtime is off, in which case
      // they go out back to back because the deadline is now. Each paced deadline is added to the
      // previous one rather than to now, so a slow callback does not stretch the average period.
      next = paced ? next + std::chrono::milliseconds(10) : std::chrono::steady_clock::now();
      std::unique_lock lock(mutex_);
      // A timeout just starts the next block; only stopping_ ends the loop.
      if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
  }

  std::shared_ptr<const WavAudio> audio_;
  InputCallbacks callbacks_;
  FileAudioOptions options_;
  std::shared_ptr<std::atomic<bool>> cued_;
  std::shared_ptr<std::atomic<bool>> finished_;
  std::mutex mutex_;
  std::condition_variable wake_;
  // Guarded by mutex_.
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace

FileAudioHost::FileAudioHost(std::string path, FileAudioOptions options) : path_(std::move(path)), options_(options) {}

std::expected<std::optional<std::string>, std::string> FileAudioHost::default_input_device() {
  auto audio = load();
  if (!audio) return std::unexpected(audio.error());
  return std::optional<std::string>("WAV file " + path_);
}

std::expected<InputConfig, std::string> FileAudioHost::default_input_config() {
  auto audio = load();
  if (!audio) return std::unexpected(audio.error());
  return InputConfig{(*audio)->channels, (*audio)->rate, SampleFormat::f32, "F32"};
}

// The config is ignored: the stream always uses the file's own rate and channels.
std::expected<std::unique_ptr<InputStream>, std::string> FileAudioHost::build_input_stream(const InputConfig&,
                                                                                           InputCallbacks callbacks) {
  auto audio = load();
  if (!audio) return std::unexpected(audio.error());
  return std::make_unique<FileInputStream>(*audio, std::move(callbacks), options_, cued_, finished_);
}

void FileAudioHost::cue() { cued_->store(true); }

// The first successful call decodes the file, and every later call and every stream reuse that
// same const audio. A failed read leaves audio_ empty, so the next call tries again. The mutex
// keeps two first calls from both decoding.
std::expected<std::shared_ptr<const WavAudio>, std::string> FileAudioHost::load() {
  std::lock_guard lock(mutex_);
  if (!audio_) {
    auto read = read_wav(path_);
    if (!read) return std::unexpected(read.error());
    audio_ = std::make_shared<const WavAudio>(std::move(*read));
  }
  return audio_;
}

std::shared_ptr<AudioHost> make_file_audio_host(std::string path) {
  // Default options: real-time pacing and no wait for a cue.
  return std::make_shared<FileAudioHost>(std::move(path), FileAudioOptions{});
}

}  // namespace sayvo::platform
