// The offline English recogniser on pocketsphinx 0.8: a pool of decoders shared by the request threads, each
// session streaming its samples into one decoder while the upload arrives.

#include "server/recognition_engine.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

namespace sayvo::server {
namespace {

constexpr std::chrono::seconds kBusyWait{30};

struct DecoderFree {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;

std::expected<void, std::string> check_model(const std::filesystem::path& model_dir) {
  std::error_code error;
  for (const auto& path : {model_dir / "en-us", model_dir / "en-us.lm.bin", model_dir / "cmudict-en-us.dict"})
    if (!std::filesystem::exists(path, error)) return std::unexpected("pocketsphinx model not found: " + path.string());
  return {};
}

// Logging is process-wide in sphinxbase: `-logfn` makes every ps_init close and reopen the shared log file, which
// races with other decoders logging as their utterances end. It is switched off once, before the first decoder.
void silence_sphinx_logging() {
  static std::once_flag once;
  std::call_once(once, [] { err_set_logfp(nullptr); });
}

// About 0.5 s: the model is read from disk.
std::expected<Decoder, std::string> create_decoder(const std::filesystem::path& model_dir) {
  silence_sphinx_logging();
  const std::string hmm = (model_dir / "en-us").string();
  const std::string lm = (model_dir / "en-us.lm.bin").string();
  const std::string dict = (model_dir / "cmudict-en-us.dict").string();
  // -fwdflat/-bestpath off: the end of an utterance gives its text in 2-15 ms whatever its length (about 0.1 s per
  // 4 s of speech with them on), at the same accuracy on our sentences.
  cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                 dict.c_str(), "-fwdflat", "no", "-bestpath", "no", nullptr);
  if (config == nullptr) return std::unexpected("pocketsphinx rejected its configuration");
  // Each decoder gets its own configuration: ps_init writes the model's feature parameters into it.
  Decoder decoder(ps_init(config));
  cmd_ln_free_r(config);  // the decoder holds its own reference
  if (!decoder) return std::unexpected("pocketsphinx could not load the model in " + model_dir.string());
  return decoder;
}

// Decoders created up to `pool_size`, handed out one per session. Sessions hold the pool by shared_ptr, so a
// session may outlive its engine.
class DecoderPool {
 public:
  DecoderPool(std::filesystem::path model_dir, std::size_t pool_size)
      : model_dir_(std::move(model_dir)), pool_size_(pool_size) {}

  std::expected<void, std::string> preload(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      auto decoder = create_decoder(model_dir_);
      if (!decoder) return std::unexpected(decoder.error());
      std::lock_guard lock(mutex_);
      idle_.push_back({std::move(*decoder), std::chrono::steady_clock::now()});
      ++created_;
    }
    return {};
  }

  std::expected<Decoder, std::string> take() {
    std::unique_lock lock(mutex_);
    const auto deadline = std::chrono::steady_clock::now() + kBusyWait;
    for (;;) {
      if (!idle_.empty()) {
        Decoder decoder = std::move(idle_.back().decoder);
        idle_.pop_back();
        return decoder;
      }
      if (created_ < pool_size_) {
        ++created_;  // reserved; the slow load happens outside the lock
        lock.unlock();
        auto decoder = create_decoder(model_dir_);
        if (!decoder) {
          lock.lock();
          --created_;
          returned_.notify_one();  // a waiter may try again
        }
        return decoder;
      }
      if (returned_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() && created_ >= pool_size_)
        return std::unexpected("recognizer busy");
    }
  }

  void give_back(Decoder decoder) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back({std::move(decoder), std::chrono::steady_clock::now()});
    }
    returned_.notify_one();
  }

  // Frees the decoders that nobody has used for `limit`; they are created again when needed.
  void release_idle(std::chrono::steady_clock::duration limit) {
    std::vector<Decoder> freed;
    {
      std::lock_guard lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      auto stale =
          std::partition(idle_.begin(), idle_.end(), [&](const IdleDecoder& idle) { return now - idle.since < limit; });
      for (auto it = stale; it != idle_.end(); ++it) freed.push_back(std::move(it->decoder));
      created_ -= freed.size();
      idle_.erase(stale, idle_.end());
    }
    // Freed outside the lock: releasing a model takes a moment.
  }

 private:
  const std::filesystem::path model_dir_;
  const std::size_t pool_size_;
  std::mutex mutex_;
  std::condition_variable returned_;
  struct IdleDecoder {
    Decoder decoder;
    std::chrono::steady_clock::time_point since;
  };
  std::vector<IdleDecoder> idle_;
  std::size_t created_ = 0;  // idle plus in use plus being created
};

// Decides whether the audio held anything like speech. Measured on 3 s clips with fresh decoders: pocketsphinx
// turns pink and white noise at room levels into "if", "thigh" or "fife", while digital silence, brown noise and
// hums gave nothing (ps_get_prob is always 0 with -bestpath off, so no confidence floor is available). What sets
// speech apart from steady sounds is that its loudness moves. On the pre-emphasised signal (the recogniser's own
// 0.97 front-end filter, which also takes hum and rumble down) every 10 ms frame of those noises stayed within
// 3 dB of their 10th-percentile frame, at any level and over 60 s; speech put 10 frames (a lone "yes" under pink
// noise) to 190 frames (a clean 2 s sentence) 10 dB or more above it, also under a hum about as loud as the
// voice, where plain loudness barely moves. Frames below 1 LSB RMS (digital silence) do not count toward the
// floor, or a muted start would make any later noise look loud.
class SpeechEnergyGate {
 public:
  void feed(std::span<const std::int16_t> samples) {
    for (std::int16_t sample : samples) {
      double emphasised = sample - 0.97 * previous_;
      previous_ = sample;
      frame_energy_ += emphasised * emphasised;
      if (++frame_samples_ == kFrameSamples) {
        count_frame(frame_energy_ / kFrameSamples);
        frame_energy_ = 0;
        frame_samples_ = 0;
      }
    }
  }

  bool heard_speech() const {
    std::size_t total = 0;
    for (auto count : histogram_) total += count;
    if (total == 0) return false;
    std::size_t floor_bin = 0;
    for (std::size_t seen = 0; floor_bin < kBins; ++floor_bin) {
      seen += histogram_[floor_bin];
      if (seen * 10 >= total) break;  // the 10th percentile
    }
    std::size_t loud = 0;
    for (std::size_t bin = floor_bin + kAboveFloorBins; bin < kBins; ++bin) loud += histogram_[bin];
    return loud >= kMinLoudFrames;
  }

 private:
  static constexpr std::size_t kFrameSamples = 160;  // 10 ms at 16 kHz
  static constexpr double kBinDb = 0.5;
  static constexpr std::size_t kBins = 200;           // 0-100 dB re 1 LSB; full scale after pre-emphasis is about 96 dB
  static constexpr std::size_t kAboveFloorBins = 20;  // 10 dB
  static constexpr std::size_t kMinLoudFrames = 5;    // 50 ms: a lone click is not speech

  void count_frame(double mean_square) {
    if (mean_square < 1.0) return;
    auto bin = static_cast<std::size_t>(10.0 * std::log10(mean_square) / kBinDb);
    ++histogram_[std::min(bin, kBins - 1)];
  }

  std::array<std::size_t, kBins> histogram_{};
  double previous_ = 0;
  double frame_energy_ = 0;
  std::size_t frame_samples_ = 0;
};

// The hypothesis' words separated by single spaces.
std::string normalise_spaces(const char* hypothesis) {
  std::istringstream words(hypothesis == nullptr ? "" : hypothesis);
  std::string text;
  for (std::string word; words >> word;) text += (text.empty() ? "" : " ") + word;
  return text;
}

class PocketsphinxSession final : public RecognitionSession {
 public:
  PocketsphinxSession(std::shared_ptr<DecoderPool> pool, Decoder decoder)
      : pool_(std::move(pool)), decoder_(std::move(decoder)) {}

  ~PocketsphinxSession() override {
    if (!decoder_) return;
    ps_end_utt(decoder_.get());  // the next session starts a fresh utterance
    pool_->give_back(std::move(decoder_));
  }

  std::expected<void, std::string> feed(std::span<const std::int16_t> samples) override {
    if (!decoder_) return std::unexpected("recognition session already finished");
    gate_.feed(samples);
    if (ps_process_raw(decoder_.get(), samples.data(), samples.size(), FALSE, FALSE) < 0)
      return std::unexpected("pocketsphinx could not decode the audio");
    return {};
  }

  std::expected<std::string, std::string> finish() override {
    if (!decoder_) return std::unexpected("recognition session already finished");
    int ended = ps_end_utt(decoder_.get());
    std::int32_t score = 0;
    std::string text = ended < 0 ? std::string() : normalise_spaces(ps_get_hyp(decoder_.get(), &score));
    pool_->give_back(std::move(decoder_));  // free for the next request while this one carries on
    if (ended < 0) return std::unexpected("pocketsphinx could not finish the utterance");
    if (!gate_.heard_speech()) return std::string();
    return text;
  }

 private:
  std::shared_ptr<DecoderPool> pool_;
  Decoder decoder_;  // empty once finished
  SpeechEnergyGate gate_;
};

class PocketsphinxEngine final : public RecognitionEngine {
 public:
  PocketsphinxEngine(std::shared_ptr<DecoderPool> pool, std::chrono::seconds idle_release) : pool_(std::move(pool)) {
    if (idle_release.count() <= 0) return;
    // Wakes once per release period, costs nothing in between.
    reaper_ = std::jthread([pool = pool_, idle_release](const std::stop_token& stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        wake.wait_for(lock, stop, idle_release, [] { return false; });
        if (!stop.stop_requested()) pool->release_idle(idle_release);
      }
    });
  }

  // The model shipped with Debian's pocketsphinx is US English.
  RecognizerDescription describe() const override { return {"pocketsphinx", {"en"}}; }

  std::expected<std::unique_ptr<RecognitionSession>, std::string> start_session() override {
    auto decoder = pool_->take();
    if (!decoder) return std::unexpected(decoder.error());
    if (ps_start_utt(decoder->get()) < 0) {
      pool_->give_back(std::move(*decoder));
      return std::unexpected("pocketsphinx could not start an utterance");
    }
    return std::make_unique<PocketsphinxSession>(pool_, std::move(*decoder));
  }

 private:
  std::shared_ptr<DecoderPool> pool_;
  std::jthread reaper_;
};

}  // namespace

std::expected<std::unique_ptr<RecognitionEngine>, std::string> make_pocketsphinx_engine(
    const PocketsphinxOptions& options) {
  if (options.pool_size == 0) return std::unexpected("pocketsphinx pool size must be at least 1");
  if (auto model = check_model(options.model_dir); !model) return std::unexpected(model.error());
  auto pool = std::make_shared<DecoderPool>(options.model_dir, options.pool_size);
  if (auto loaded = pool->preload(std::min(options.preload, options.pool_size)); !loaded)
    return std::unexpected(loaded.error());
  return std::make_unique<PocketsphinxEngine>(std::move(pool), options.idle_release);
}

}  // namespace sayvo::server
