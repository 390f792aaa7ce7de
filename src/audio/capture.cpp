/*
 * Handles the capture side of a push-to-talk recording. capture_step runs for every input block on
 * the audio thread, under the capture mutex. It down-mixes the block to mono and always feeds the
 * pre-roll ring. While a recording runs, it also appends to samples and to the live upload, up to
 * the cap. start_recording and cancel_recording take the session lock and then the capture lock,
 * and set both recording flags. start_recording seeds samples with the pre-roll, so speech begun
 * just before the key press is kept.
 */
#include "audio/capture.h"

#include <algorithm>
#include <cmath>

#include "audio/monitor.h"
#include "core/event_log.h"
#include "platform/shell.h"
#include "speech/live_opus_upload.h"
#include "speech/prepare_16k.h"

namespace sayvo::audio {
namespace {

// Each group of `channels` samples becomes its mean; non-finite means are dropped, the rest clamped.
void down_mix(std::span<const float> block, std::uint16_t channels, std::vector<float>& mono) {
  mono.clear();
  mono.reserve(block.size() / channels + 1);  // grows only for a block larger than every earlier one
  for (std::size_t start = 0; start < block.size(); start += channels) {
    // When the block size is not a multiple of channels, the last group is shorter and is averaged
    // over the samples it has.
    std::size_t size = std::min<std::size_t>(channels, block.size() - start);
    float sum = 0.0f;
    for (std::size_t i = 0; i < size; ++i) sum += block[start + i];
    float mean = sum / static_cast<float>(size);
    // Dropped frames make mono shorter than the block's frame count.
    if (std::isfinite(mean)) mono.push_back(std::clamp(mean, -1.0f, 1.0f));
  }
}

// Only whole multiples of the speech rate stream live: 48000 passes, 44100 does not.
bool can_stream_live(std::uint32_t rate) { return rate != 0 && rate % speech::kSpeechRate == 0; }

}  // namespace

std::size_t pre_roll_samples(std::uint32_t sample_rate) {
  return static_cast<std::size_t>(std::round(static_cast<float>(sample_rate) * 0.45f));
}

void capture_step(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate,
                  Mutex<CaptureState>& capture_mutex) {
  auto capture = capture_mutex.lock();
  if (capture.poisoned()) return;
  // Stored even when nothing below survives. A nonzero rate is what capture_ready waits for.
  capture->sample_rate = sample_rate;
  std::vector<float>& mono = capture->mono;
  down_mix(block, std::max<std::uint16_t>(channels, 1), mono);
  if (mono.empty()) return;

  // Sized when the rate first arrives or changes; afterwards every block is written in place.
  if (std::size_t keep = pre_roll_samples(sample_rate); capture->pre_roll.capacity() != keep)
    capture->pre_roll.set_capacity(keep);
  capture->pre_roll.push(mono);

  const std::size_t limit = static_cast<std::size_t>(sample_rate) * kMaxRecordingSeconds;
  // samples already holds the pre-roll, so the pre-roll counts toward the cap. Example at 48 kHz:
  // the limit is 2,880,000, and a 480-sample block arriving at 2,879,800 keeps only 200; later
  // blocks add nothing.
  if (capture->recording && capture->samples.size() < limit) {
    std::size_t take = std::min(limit - capture->samples.size(), mono.size());
    std::span<const float> kept(mono.data(), take);
    // The upload gets exactly the samples that are stored, no more.
    if (capture->live) capture->live->push(kept);
    capture->samples.insert(capture->samples.end(), kept.begin(), kept.end());
  }
}

std::expected<void, std::string> start_recording(platform::Shell& shell, Microphone& microphone,
                                                 const std::optional<std::string>& token) {
  log_event("start_recording");
  if (!microphone.capture_ready()) {
    log_event("start_recording blocked — audio monitor not ready");
    shell.emit("audio-not-ready", nullptr);
    // Rate-limited: this starts the monitor again only after a failed run and its retry pause.
    restart_failed_audio_monitor(shell, microphone);
    return std::unexpected("audio_not_ready");
  }
  auto session = microphone.session.lock();
  if (session.poisoned()) return std::unexpected("session lock poisoned");
  session->recording = true;
  session->started_at = MonotonicClock::now();

  // Session before capture, the lock order microphone.h sets. Both locks are held to the end, so
  // the audio thread cannot append in between.
  auto capture = microphone.capture->lock();
  if (capture.poisoned()) return std::unexpected("audio lock poisoned");
  capture->samples.clear();
  capture->live.reset();  // a restarted recording drops the earlier upload
  const std::uint32_t rate = capture->sample_rate;
  if (can_stream_live(rate)) {
    capture->live = speech::LiveOpusUpload::start(rate, token);
    log_event("live chunked Opus ASR started sr=" + std::to_string(rate));
  } else {
    std::string reason = rate == 0 ? "input sample rate unknown"
                                   : "input sample rate " + std::to_string(rate) + " cannot stream to 16 kHz";
    log_event("live chunked Opus ASR disabled (" + reason + ")");
  }
  // The whole recording's room up front: the audio thread then appends without allocating.
  if (rate != 0) capture->samples.reserve(static_cast<std::size_t>(rate) * kMaxRecordingSeconds);
  // While this lock is held, the next block waits. It then lands right after the pre-roll, with no
  // gap or overlap, and the upload also starts with the pre-roll.
  capture->pre_roll.append_to(capture->samples);
  if (capture->live) capture->live->push(capture->samples);
  capture->recording = true;
  if (rate != 0) {
    // Example: 21600 pre-roll samples at 48000 Hz log as 450 ms.
    double pre_roll_ms = std::round(static_cast<double>(capture->samples.size()) / rate * 1000.0);
    log_event("start_recording pre_roll_ms=" + std::to_string(static_cast<long long>(pre_roll_ms)));
  }
  return {};
}

std::expected<void, std::string> cancel_recording(Microphone& microphone) {
  log_event("cancel_recording");
  auto session = microphone.session.lock();
  if (session.poisoned()) return std::unexpected("session lock poisoned");
  session->recording = false;
  session->started_at.reset();
  auto capture = microphone.capture->lock();
  if (capture.poisoned()) return std::unexpected("audio lock poisoned");
  capture->recording = false;
  // clear() keeps the reserved room, so the next recording's reserve finds it already there.
  capture->samples.clear();
  capture->live.reset();
  return {};
}

}  // namespace sayvo::audio
