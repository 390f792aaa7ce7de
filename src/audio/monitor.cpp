/*
 * Runs the microphone monitor: a detached thread for each input stream opened on the default
 * device. The stream's callbacks run on the audio thread: they convert integer samples to float,
 * meter into a stats mutex owned by this run, and pass each block to capture_step on the
 * Microphone's shared capture. The run's loop wakes every 33 ms, takes a snapshot of the stats,
 * sets signal_seen, computes the level and bars, and sends them to the HUD while a recording runs.
 * A rebuild starts a fresh thread and returns. A failure clears monitor_started and sets
 * retry_after, so restart_failed_audio_monitor may start the monitor again after 2 s. The
 * callbacks, the loop and the callers talk to each other only through the Microphone's atomics.
 */
#include "audio/monitor.h"

#include <charconv>
#include <cmath>
#include <thread>

#include "audio/capture.h"
#include "core/event_log.h"
#include "platform/audio_host.h"
#include "platform/shell.h"

namespace sayvo::audio {
namespace {

using namespace std::chrono_literals;
constexpr auto kTick = 33ms;
constexpr auto kStatsLogInterval = 10s;
// After a failed start, a dictation attempt opens the microphone again no sooner than this.
constexpr auto kRetryPause = 2s;

// Always a decimal point, whatever locale the toolkit has set.
std::string format_fixed(float value, int decimals) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // A value whose fixed form does not fit in 64 characters yields "nan" rather than cut-off
  // digits.
  if (error != std::errc{}) return "nan";
  return std::string(buffer, end);
}

std::string stats_line(const AudioStats& stats, float level) {
  return "audio level: rms=" + format_fixed(stats.rms, 5) + " floor=" + format_fixed(stats.noise_floor, 5) +
         " snr=" + format_fixed(stats.snr_db, 1) + "db peak=" + format_fixed(stats.peak, 5) +
         " level=" + format_fixed(level, 2) + " input_seen=" + (stats.samples_seen != 0 ? "true" : "false");
}

platform::InputCallbacks make_callbacks(platform::Shell& shell, Microphone& microphone,
                                        const platform::InputConfig& config,
                                        const std::shared_ptr<Mutex<AudioStats>>& stats,
                                        const std::shared_ptr<Mutex<CaptureState>>& capture) {
  // At least 1, so the down-mix never divides by zero.
  const std::uint16_t channels = std::max<std::uint16_t>(config.channels, 1);
  const std::uint32_t rate = config.sample_rate;
  // The integer formats' conversion buffer belongs to the stream: its callbacks run on one thread at a time.
  auto converted = std::make_shared<std::vector<float>>();
  platform::InputCallbacks callbacks;
  // The shared pointers are copied into each callback, so the stats and capture live as long as
  // the stream keeps its callbacks, even after the run returns.
  callbacks.on_f32 = [=](std::span<const float> block) { handle_input_f32(block, channels, rate, *stats, *capture); };
  callbacks.on_i16 = [=](std::span<const std::int16_t> block) {
    handle_input_i16(block, channels, rate, *stats, *capture, *converted);
  };
  callbacks.on_u16 = [=](std::span<const std::uint16_t> block) {
    handle_input_u16(block, channels, rate, *stats, *capture, *converted);
  };
  // A dead stream (the sound server restarted, the device was unplugged) is not live: the monitor opens a new
  // one at its next tick, so the next dictation does not get only the stale pre-roll.
  callbacks.on_error = [&shell, &microphone](const std::string& error) {
    microphone.stream_live.store(false);
    microphone.stream_failed.store(true);
    microphone.rebuild_requested.store(true);
    shell.emit("audio-error", error);
  };
  // Only sets flags; the loop's next tick opens the new default device.
  callbacks.on_default_device_changed = [&microphone] {
    microphone.source_changed.store(true);
    microphone.rebuild_requested.store(true);
  };
  return callbacks;
}

}  // namespace

void handle_input_f32(std::span<const float> block, std::uint16_t channels, std::uint32_t sample_rate,
                      Mutex<AudioStats>& stats, Mutex<CaptureState>& capture) {
  {
    auto guard = stats.lock();
    // With a poisoned stats lock, metering is skipped but the block is still captured.
    if (!guard.poisoned()) meter_block(*guard, block);
  }
  // With a zero rate nothing is captured, so sample_rate stays 0 and capture_ready stays false.
  if (sample_rate != 0) capture_step(block, channels, sample_rate, capture);
}

void handle_input_i16(std::span<const std::int16_t> block, std::uint16_t channels, std::uint32_t sample_rate,
                      Mutex<AudioStats>& stats, Mutex<CaptureState>& capture, std::vector<float>& converted) {
  converted.resize(block.size());  // allocates only for a block larger than every earlier one
  // Dividing by 32767 maps −32768 slightly below −1. The meter sees that value; the down-mix
  // clamps it.
  for (std::size_t i = 0; i < block.size(); ++i) converted[i] = static_cast<float>(block[i]) / 32767.0f;
  handle_input_f32(converted, channels, sample_rate, stats, capture);
}

void handle_input_u16(std::span<const std::uint16_t> block, std::uint16_t channels, std::uint32_t sample_rate,
                      Mutex<AudioStats>& stats, Mutex<CaptureState>& capture, std::vector<float>& converted) {
  converted.resize(block.size());
  for (std::size_t i = 0; i < block.size(); ++i)
    converted[i] = (static_cast<float>(block[i]) - 32768.0f) * (1.0f / 32768.0f);
  handle_input_f32(converted, channels, sample_rate, stats, capture);
}

void ensure_audio_monitor(platform::Shell& shell, Microphone& microphone, MonitorStart start,
                          bool onboarding_complete) {
  // MonitorStart::force skips the onboarding check.
  if (start == MonitorStart::if_needed && !onboarding_complete) {
    log_event("audio monitor deferred — onboarding incomplete");
    return;
  }
  bool expected = false;
  // Only the caller that flips false to true starts a thread; every other caller returns here.
  if (!microphone.monitor_started.compare_exchange_strong(expected, true)) return;
  start_audio_monitor(shell, microphone);
}

void restart_failed_audio_monitor(platform::Shell& shell, Microphone& microphone) {
  const MonotonicClock::rep retry_after = microphone.retry_after.load();
  // 0 means no run has failed. Before the deadline the attempt is dropped, not queued.
  if (retry_after == 0 || MonotonicClock::now().time_since_epoch().count() < retry_after) return;
  bool expected = false;
  if (!microphone.monitor_started.compare_exchange_strong(expected, true)) return;
  // Cleared only after winning the claim, so two dictation attempts arriving together start one
  // thread.
  microphone.retry_after.store(0);
  log_event("audio monitor: trying the microphone again");
  start_audio_monitor(shell, microphone);
}

void start_audio_monitor(platform::Shell& shell, Microphone& microphone) {
  microphone.threads().start([&shell, &microphone] {
    // Stays the error when the run throws, so a thrown exception is handled like a failed run.
    std::expected<void, std::string> run = std::unexpected("audio monitor thread failed");
    try {
      run = run_audio_monitor(shell, microphone);
    } catch (...) {
    }
    if (!run) {
      microphone.stream_live.store(false);
      // retry_after is stored before monitor_started is cleared, so a caller that sees the monitor
      // free also finds the deadline set.
      microphone.retry_after.store((MonotonicClock::now() + kRetryPause).time_since_epoch().count());
      microphone.monitor_started.store(false);
      shell.emit("audio-error", run.error());
    }
  });
}

std::expected<void, std::string> run_audio_monitor(platform::Shell& shell, Microphone& microphone) {
  platform::AudioHost& host = microphone.host();
  auto device = host.default_input_device();
  if (!device) return std::unexpected("audio error: " + device.error());
  // Success with an empty name means the host reports no default input device.
  if (!*device) return std::unexpected("no input device found");
  auto config = host.default_input_config();
  if (!config) return std::unexpected("audio error: " + config.error());
  auto stats = std::make_shared<Mutex<AudioStats>>();
  if (config->format == platform::SampleFormat::other)
    return std::unexpected("unsupported sample format: " + config->format_name);

  auto stream = host.build_input_stream(*config, make_callbacks(shell, microphone, *config, stats, microphone.capture));
  if (!stream) return std::unexpected("audio error: " + stream.error());
  if (auto played = (*stream)->play(); !played) return std::unexpected("audio error: " + played.error());
  // signal_seen starts false here, so it reflects only this stream.
  microphone.signal_seen.store(false);
  microphone.rebuild_requested.store(false);
  microphone.stream_live.store(true);

  log_event("audio monitor ready: device='" + **device + "' channels=" + std::to_string(config->channels) +
            " sample_rate=" + std::to_string(config->sample_rate) + " format=" + config->format_name);
  OrderedJson ready = OrderedJson::object();
  ready["device_name"] = **device;
  ready["channels"] = config->channels;
  ready["sample_rate"] = config->sample_rate;
  ready["sample_format"] = config->format_name;
  shell.emit("audio-ready", ready);

  auto last_stats_log = MonotonicClock::now();
  float phase = 0.0f;
  // Returns false at shutdown. The loop then ends normally and marks the stream not live.
  while (microphone.threads().sleep_unless_stopping(kTick)) {
    phase += 0.035f;
    if (microphone.rebuild_requested.exchange(false)) {
      // Read and cleared even when the failure message wins, so one rebuild clears both flags.
      const bool source_changed = microphone.source_changed.exchange(false);
      if (microphone.stream_failed.exchange(false))
        log_event("audio monitor: the input stream failed; opening it again");
      else if (source_changed)
        log_event("audio monitor: the default microphone changed; opening it");
      else
        log_event("audio monitor: rebuilding input stream (permission may have changed)");
      microphone.stream_live.store(false);
      microphone.signal_seen.store(false);
      // monitor_started stays true across the handover, so no other start slips in. The new thread
      // may open a stream while this frame still holds the old one.
      start_audio_monitor(shell, microphone);
      return {};  // this stream is released after the new monitor has started
    }
    AudioStats snapshot;
    {
      auto guard = stats->lock();
      // A poisoned stats lock ends the run through the failure path: retry pause and
      // "audio-error".
      if (guard.poisoned()) return std::unexpected("audio stats lock poisoned");
      snapshot = *guard;
    }
    if (snapshot.peak > 0.0001f || snapshot.rms > 0.0001f) microphone.signal_seen.store(true);
    float level = display_level(snapshot);
    // Phase advances 0.035 each tick and is kept within [0, 1).
    phase -= std::trunc(phase);
    auto bars = level_bars(level, phase);
    // Logs at most once every 10 s.
    if (MonotonicClock::now() - last_stats_log >= kStatsLogInterval) {
      log_event(stats_line(snapshot, level));
      last_stats_log = MonotonicClock::now();
    }
    // The idle pill shows no bars: frames go to the HUD only while a recording runs.
    if (microphone.recording_now() && shell.window_exists("hud"))
      shell.emit_to("hud", "audio-level", audio_level_payload(snapshot, level, bars));
  }
  microphone.stream_live.store(false);
  return {};
}

}  // namespace sayvo::audio
