#pragma once
// The live Opus upload of one recording. Audio pushed while the user speaks is decimated to 16 kHz and encoded
// on an encoder thread; an upload thread streams the pages as the body of one recognition request that opens at
// once. finish() ends the stream and waits for the transcript; destroying an unfinished upload releases it: the
// stream closes, the request completes in the background and its result is dropped.
//
// push() runs on the audio callback thread under the capture mutex: it copies into a ring the encoder thread
// reads, without a lock or an allocation, and never blocks; finish() blocks (a worker thread). No application
// lock is taken inside.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.h"
#include "core/sample_ring.h"

namespace sayvo::speech {

constexpr std::chrono::milliseconds kLiveResultWait{120'000};

struct LiveStreamCounters {
  std::atomic<std::uint64_t> pcm_chunks{0};
  std::atomic<std::uint64_t> pcm_samples{0};
  std::atomic<std::uint64_t> opus_pages{0};
  std::atomic<std::uint64_t> opus_bytes{0};
  std::atomic<std::uint64_t> dropped_samples{0};  // the encoder fell more than the ring's 10 s behind
};

class LiveOpusUpload {
 public:
  // Starts both threads; the request opens at once. `input_rate` must be a whole multiple of 16 kHz (the
  // encoder reports the error through the stream otherwise).
  static std::unique_ptr<LiveOpusUpload> start(std::uint32_t input_rate, std::optional<std::string> token);

  ~LiveOpusUpload();  // release: closes the stream and detaches the threads
  LiveOpusUpload(const LiveOpusUpload&) = delete;
  LiveOpusUpload& operator=(const LiveOpusUpload&) = delete;

  // Samples at the input rate. Never blocks; an empty block is ignored.
  void push(std::span<const float> samples);

  // Ends the stream and waits up to `wait` for the transcript. Call once.
  std::expected<std::string, std::string> finish(std::chrono::milliseconds wait = kLiveResultWait);

  const LiveStreamCounters& counters() const { return *counters_; }

 private:
  using Outcome = std::expected<std::string, std::string>;
  LiveOpusUpload() = default;

  std::shared_ptr<SampleRing> pcm_;
  std::optional<Receiver<Outcome>> result_receiver_;
  std::shared_ptr<LiveStreamCounters> counters_ = std::make_shared<LiveStreamCounters>();
  std::shared_ptr<std::atomic<bool>> encoder_panicked_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> upload_panicked_ = std::make_shared<std::atomic<bool>>(false);
  std::thread encoder_thread_;
  std::thread upload_thread_;
};

}  // namespace sayvo::speech
