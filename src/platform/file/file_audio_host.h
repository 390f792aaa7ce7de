#pragma once
// A WAV file as the microphone (see make_file_audio_host). The headless dictation holds the file back behind
// silence until cue(), so the recording can start first, and may deliver it faster than real time.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "core/wav_reader.h"
#include "platform/audio_host.h"

namespace sayvo::platform {

struct FileAudioOptions {
  bool realtime = true;       // pace the file's blocks at real time
  bool wait_for_cue = false;  // silence until cue(), then the file
};

class FileAudioHost final : public AudioHost {
 public:
  FileAudioHost(std::string path, FileAudioOptions options);

  std::expected<std::optional<std::string>, std::string> default_input_device() override;
  std::expected<InputConfig, std::string> default_input_config() override;
  std::expected<std::unique_ptr<InputStream>, std::string> build_input_stream(const InputConfig& config,
                                                                              InputCallbacks callbacks) override;

  // Starts the file on the running stream.
  void cue();
  // The whole file has been delivered.
  bool finished() const { return finished_->load(); }

 private:
  std::expected<std::shared_ptr<const WavAudio>, std::string> load();

  std::string path_;
  FileAudioOptions options_;
  std::mutex mutex_;
  std::shared_ptr<const WavAudio> audio_;
  std::shared_ptr<std::atomic<bool>> cued_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> finished_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace sayvo::platform
